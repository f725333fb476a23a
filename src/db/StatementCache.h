#pragma once

// Internal to src/db: an attachment's prepared statements, kept by their text for the next use.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/FbApi.h"
#include "db/MessageCodec.h"
#include "db/Types.h"

namespace sc::db {

// A prepared statement with what its runs need: its parameter names and its result's layout.
struct Prepared {
    std::string key;
    fb::IStatement* statement = nullptr;
    fb::IMessageMetadata* inMeta = nullptr;
    fb::IMessageMetadata* outMeta = nullptr;
    unsigned type = 0;
    bool needsWrite = false;  // a read that turned out to write (a selectable procedure that updates)
    std::vector<std::string> names;
    std::shared_ptr<const std::vector<Column>> columns;
    std::vector<codec::Field> out;  // where each result column sits in the output message
    unsigned outLength = 0;
    // The input message of the last run, built again only when a run's values need other slots.
    struct Input {
        std::vector<codec::Slot> slots;  // per parameter; type 0: as described (NULL, or a blob)
        fb::IMessageMetadata* meta = nullptr;
        std::vector<codec::Field> fields;
        unsigned length = 0;
    } in;
};

// Frees the statement on the engine while the attachment lives, then drops the handles; p is left empty.
void ReleasePrepared(Prepared& p, bool attachmentAlive);

// Most recently used first; the least recently used goes when it is full.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 128;

    // The statement kept under key, now the most recently used; nullptr when none.
    Prepared* Find(const std::string& key);
    // Keeps p under its key and returns where it now lives.
    Prepared* Keep(Prepared p);
    // Releases and drops one statement of the cache.
    void Forget(const Prepared* p, bool attachmentAlive);
    // Releases and drops every statement but `keep` (which may be nullptr).
    void Clear(bool attachmentAlive, const Prepared* keep = nullptr);

private:
    std::list<Prepared> lru_;
    std::unordered_map<std::string, std::list<Prepared>::iterator> index_;
};

}  // namespace sc::db
