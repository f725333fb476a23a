/*
 * Keeps prepared statements in a list ordered most-recent first, with a map from each key to its
 * list node. Find moves a hit to the front by splicing, so pointers handed out stay valid until
 * that entry is evicted, forgotten or cleared. Keep evicts the back entry once there are 128.
 */
#include "db/StatementCache.h"

namespace sc::db {

void ReleasePrepared(Prepared& p, bool attachmentAlive) {
    if (p.inMeta) p.inMeta->release();
    if (p.in.meta) p.in.meta->release();
    if (p.outMeta) p.outMeta->release();
    // On a live attachment the statement is freed on the engine. On success the handle is nulled
    // so it is not also released; if free throws, the handle is only released.
    if (p.statement) {
        if (attachmentAlive) {
            fb::Status st;
            try {
                p.statement->free(st.get());
                p.statement = nullptr;
            } catch (const fb::FbException&) {
            }
        }
        if (p.statement) p.statement->release();
    }
    p = Prepared{};
}

Prepared* StatementCache::Find(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second);
    return &*it->second;
}

Prepared* StatementCache::Keep(Prepared p) {
    // Eviction assumes the attachment is alive and frees the statement on the engine.
    if (lru_.size() >= kCapacity) {
        index_.erase(lru_.back().key);
        ReleasePrepared(lru_.back(), true);
        lru_.pop_back();
    }
    // The key is copied before `p` is moved into the list.
    const std::string key = p.key;
    lru_.push_front(std::move(p));
    index_[key] = lru_.begin();
    return &lru_.front();
}

void StatementCache::Forget(const Prepared* p, bool attachmentAlive) {
    for (auto it = lru_.begin(); it != lru_.end(); ++it) {
        if (&*it == p) {
            index_.erase(it->key);
            ReleasePrepared(*it, attachmentAlive);
            lru_.erase(it);
            return;
        }
    }
}

void StatementCache::Clear(bool attachmentAlive, const Prepared* keep) {
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (&*it == keep) {
            ++it;
            continue;
        }
        index_.erase(it->key);
        ReleasePrepared(*it, attachmentAlive);
        it = lru_.erase(it);
    }
}

}  // namespace sc::db
