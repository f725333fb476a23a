#pragma once

// Internal to src/db: statement parameters into, and row values out of, the engine's message buffers.
// One table of SQL types says how each type's bytes become a Value and back. Blobs go through the
// caller's reader and writer, so the whole encoding works on plain byte buffers.

#include <functional>
#include <optional>
#include <string>

#include "db/FbApi.h"
#include "db/Types.h"

namespace sc::db::codec {

// Where one field of a message sits and what it holds.
struct Field {
    unsigned type = 0;  // SQL_* as the metadata reports it
    int scale = 0;
    unsigned charset = fb::kCharsetNone;
    unsigned length = 0;  // bytes of the data (SQL_VARYING: without its length word)
    unsigned offset = 0;
    unsigned nullOffset = 0;
    ColumnKind kind = ColumnKind::Other;
};

// What a column of that description holds, for the row readers and the JSON encoder.
ColumnKind KindOf(unsigned type, int subType, int scale, unsigned charset);

// The slot a parameter value travels in: its own type (the engine converts it to the column's).
struct Slot {
    unsigned type = 0;
    unsigned length = 0;
    std::optional<unsigned> charset;  // set for text only
    bool operator==(const Slot&) const = default;
};
// For a value that is not NULL. `describedCharset` is the parameter's as the statement describes it:
// text bound to an OCTETS parameter stays raw bytes. Text past 32765 bytes throws DbError.
Slot SlotOf(const Value& v, unsigned describedCharset);

using BlobWriter = std::function<ISC_QUAD(const std::string& data)>;
using BlobReader = std::function<std::string(ISC_QUAD id)>;

// Writes v and its null flag into the message at f's offsets. f.type is the slot's type: SlotOf(v)'s,
// or SQL_BLOB for a blob parameter (written whole through writeBlob; any value goes as its text).
void Encode(const Value& v, const Field& f, unsigned char* message, const BlobWriter& writeBlob);

// The field's value in the message: NULL when its flag says so, blobs read through readBlob, a type
// the table does not know as NULL.
Value Decode(const Field& f, const unsigned char* message, const BlobReader& readBlob);

}  // namespace sc::db::codec
