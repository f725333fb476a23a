/*
 * Converts between Value and the raw bytes of a Firebird message, one Field at a time, using the
 * field's SQL type, data and null-flag offsets, length, scale and character set. A single table,
 * kTypes, gives for each SQL type how its kind is chosen and how its bytes are read. For the types
 * a value may be sent in, it also gives which Value alternatives use that type, their fixed length
 * and how they are written. SlotOf picks the type and length a parameter should declare for a
 * value; Encode and Decode then write or read one field. Blobs go through the caller's reader and
 * writer callbacks.
 */
#include "db/MessageCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <type_traits>
#include <variant>

namespace sc::db::codec {

namespace {

// memcpy reads and writes at any byte offset in the message, whatever the alignment of T.
template <typename T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// An n of 0 or less gives 1.
double Pow10(int n) {
    double r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// The bit of a Value alternative, for the table's "sent as" column.
template <typename T, std::size_t I = 0>
constexpr unsigned Sends() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Value::Storage>, T>)
        return 1u << I;
    else
        return Sends<T, I + 1>();
}

const std::string& TextOf(const Value& v) {
    // Only for string and Bytes values; any other alternative makes std::get throw.
    if (const auto* b = std::get_if<Bytes>(&v.Raw())) return b->data;
    return std::get<std::string>(v.Raw());
}

Date DecodeDate(ISC_DATE d) {
    unsigned y, m, dd;
    fb::Util()->decodeDate(d, &y, &m, &dd);
    return Date{int(y), int(m), int(dd)};
}
Time DecodeTime(ISC_TIME t) {
    unsigned h, mi, s, fr;
    fb::Util()->decodeTime(t, &h, &mi, &s, &fr);
    return Time{int(h), int(mi), int(s), int(fr)};
}
ISC_DATE EncodeDate(const Date& d) {
    return fb::Util()->encodeDate(d.year, d.month, d.day);
}
ISC_TIME EncodeTime(const Time& t) {
    return fb::Util()->encodeTime(t.hour, t.minute, t.second, t.fraction);
}

// Whole numbers, or decimals when the column has a scale.
template <typename Raw>
Value Scaled(const Field& f, const unsigned char* d, const BlobReader&) {
    // The raw integer is widened to 64 bits first. Example: a NUMERIC(9,2) holding 123.45 arrives
    // as 12345 with scale -2 and is read as 12345 / 100 = 123.45, a double. A scale of 0 gives the
    // integer itself.
    const std::int64_t raw = Load<Raw>(d);
    if (f.scale < 0) return Value(static_cast<double>(raw) / Pow10(-f.scale));
    return Value(static_cast<long long>(raw));
}

ColumnKind Numeric(int, int scale, unsigned) {
    return scale < 0 ? ColumnKind::Decimal : ColumnKind::Integer;
}
ColumnKind TextOrOctets(int, int, unsigned charset) {
    return charset == fb::kCharsetOctets ? ColumnKind::Binary : ColumnKind::Text;
}
template <ColumnKind K>
ColumnKind Always(int, int, unsigned) {
    return K;
}

Value Text(const Field& f, const unsigned char* d, const BlobReader&) {
    std::string s(reinterpret_cast<const char*>(d), f.length);
    if (f.charset == fb::kCharsetOctets) return Bytes{std::move(s)};
    // CHAR comes padded to its full width in bytes; the padding is not data.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

Value Varying(const Field& f, const unsigned char* d, const BlobReader&) {
    // The data is a 2-byte length followed by that many bytes.
    std::string s(reinterpret_cast<const char*>(d + 2), Load<ISC_USHORT>(d));
    if (f.charset == fb::kCharsetOctets) return Bytes{std::move(s)};
    return s;
}

void WriteVarying(const Value& v, unsigned char* d, const BlobWriter&) {
    const std::string& s = TextOf(v);
    // This is the same layout Varying reads, so the slot must hold the text's size plus 2 bytes.
    Store<ISC_USHORT>(d, static_cast<ISC_USHORT>(s.size()));
    std::memcpy(d + 2, s.data(), s.size());
}

Value Blob(const Field& f, const unsigned char* d, const BlobReader& readBlob) {
    // The field holds only the blob id; readBlob fetches the content.
    std::string data = readBlob(Load<ISC_QUAD>(d));
    if (f.kind == ColumnKind::TextBlob) return data;
    return Bytes{std::move(data)};
}

void WriteBlob(const Value& v, unsigned char* d, const BlobWriter& writeBlob) {
    // Text and bytes go in as they stand; any other value goes in as its AsString() text.
    const bool raw = std::holds_alternative<std::string>(v.Raw()) || std::holds_alternative<Bytes>(v.Raw());
    Store<ISC_QUAD>(d, writeBlob(raw ? TextOf(v) : v.AsString()));
}

// One row of kTypes: kind picks the ColumnKind from subtype, scale and charset, and read turns the
// field's bytes into a Value.
struct SqlType {
    unsigned type;
    ColumnKind (*kind)(int subType, int scale, unsigned charset);
    Value (*read)(const Field&, const unsigned char* data, const BlobReader&);
    // A parameter slot of this type: the Value alternatives sent in it, their length (0: the text's),
    // and how they are written. Types no value is sent in leave these empty.
    unsigned sends = 0;
    unsigned length = 0;
    void (*write)(const Value&, unsigned char* data, const BlobWriter&) = nullptr;
};

// Every SQL type a message carries. A parameter of a blob column is written as a blob whatever its value;
// every other parameter travels in the slot of its own value's type.
constexpr std::array kTypes{
    SqlType{SQL_SHORT, Numeric, Scaled<ISC_SHORT>},
    SqlType{SQL_LONG, Numeric, Scaled<ISC_LONG>},
    SqlType{SQL_INT64, Numeric, Scaled<ISC_INT64>, Sends<std::int64_t>(), 8,
            [](const Value& v, unsigned char* d, const BlobWriter&) {
                // Integer values are sent only in INT64 slots. The SHORT and LONG rows have no
                // write and are only read.
                Store<ISC_INT64>(d, std::get<std::int64_t>(v.Raw()));
            }},
    // A FLOAT column holds what was typed (1.1, not 1.10000002384186): the shortest decimal that
    // reads back as the same single.
    SqlType{SQL_FLOAT, Always<ColumnKind::Float>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value {
                // Example: for a FLOAT holding 1.1f, to_chars gives the shortest text that reads
                // back as that float, "1.1". Parsed again as a double, it gives 1.1 rather than
                // the widened 1.100000023841858. If formatting fails, out keeps the widened value.
                const float v = Load<float>(d);
                char text[32];
                auto [end, ec] = std::to_chars(text, text + sizeof text, v);
                double out = v;
                if (ec == std::errc{}) std::from_chars(text, end, out);
                return out;
            }},
    SqlType{SQL_DOUBLE, Always<ColumnKind::Float>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value { return Load<double>(d); },
            Sends<double>(), 8,
            [](const Value& v, unsigned char* d, const BlobWriter&) {
                // Floating values are sent only as DOUBLE; FLOAT and D_FLOAT are read only.
                Store<double>(d, std::get<double>(v.Raw()));
            }},
    SqlType{SQL_D_FLOAT, Always<ColumnKind::Float>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value { return Load<double>(d); }},
    SqlType{SQL_BOOLEAN, Always<ColumnKind::Boolean>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value { return *d != 0; },
            Sends<bool>(), 1,
            [](const Value& v, unsigned char* d, const BlobWriter&) { *d = std::get<bool>(v.Raw()) ? 1 : 0; }},
    SqlType{SQL_TYPE_DATE, Always<ColumnKind::Date>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value {
                return DecodeDate(Load<ISC_DATE>(d));
            },
            Sends<Date>(), 4,
            [](const Value& v, unsigned char* d, const BlobWriter&) {
                Store<ISC_DATE>(d, EncodeDate(std::get<Date>(v.Raw())));
            }},
    SqlType{SQL_TYPE_TIME, Always<ColumnKind::Time>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value {
                return DecodeTime(Load<ISC_TIME>(d));
            },
            Sends<Time>(), 4,
            [](const Value& v, unsigned char* d, const BlobWriter&) {
                Store<ISC_TIME>(d, EncodeTime(std::get<Time>(v.Raw())));
            }},
    SqlType{SQL_TIMESTAMP, Always<ColumnKind::Timestamp>,
            [](const Field&, const unsigned char* d, const BlobReader&) -> Value {
                const auto ts = Load<ISC_TIMESTAMP>(d);
                return Timestamp{DecodeDate(ts.timestamp_date), DecodeTime(ts.timestamp_time)};
            },
            Sends<Timestamp>(), 8,
            [](const Value& v, unsigned char* d, const BlobWriter&) {
                const auto& x = std::get<Timestamp>(v.Raw());
                ISC_TIMESTAMP ts;
                ts.timestamp_date = EncodeDate(x.date);
                ts.timestamp_time = EncodeTime(x.time);
                Store<ISC_TIMESTAMP>(d, ts);
            }},
    SqlType{SQL_TEXT, TextOrOctets, Text},
    SqlType{SQL_VARYING, TextOrOctets, Varying, Sends<std::string>() | Sends<Bytes>(), 0, WriteVarying},
    SqlType{SQL_BLOB,
            [](int subType, int, unsigned) {
                // The text subtype gives TextBlob, which Blob returns as a string; any other
                // subtype is Binary, returned as Bytes.
                return subType == isc_blob_text ? ColumnKind::TextBlob : ColumnKind::Binary;
            },
            Blob, 0, 0, WriteBlob},
};

constexpr bool EveryValueHasOneSlot() {
    // Starts at alternative 1, skipping 0, the NULL one named in the assert's message, which
    // SlotOf refuses. Every other alternative must appear in exactly one row's sends.
    for (std::size_t i = 1; i < std::variant_size_v<Value::Storage>; ++i) {
        int slots = 0;
        for (const SqlType& t : kTypes)
            if (t.sends & (1u << i)) ++slots;
        if (slots != 1) return false;
    }
    return true;
}
static_assert(EveryValueHasOneSlot(), "every non-NULL value is sent in exactly one SQL type");

const SqlType* Find(unsigned type) {
    // A linear search over the table; it returns nullptr for a type not in it.
    for (const SqlType& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

}  // namespace

ColumnKind KindOf(unsigned type, int subType, int scale, unsigned charset) {
    const SqlType* t = Find(type);
    // Types outside the table are ColumnKind::Other.
    return t ? t->kind(subType, scale, charset) : ColumnKind::Other;
}

Slot SlotOf(const Value& v, unsigned describedCharset) {
    const unsigned bit = 1u << v.Raw().index();
    const SqlType* t = nullptr;
    // The static_assert leaves one row per non-NULL alternative, so the last match is the only
    // match.
    for (const SqlType& row : kTypes)
        if (row.sends & bit) t = &row;
    if (!t) throw DbError("a NULL value has no parameter slot");
    Slot slot{t->type, t->length, std::nullopt};
    // Length 0 means the length comes from the text; only the VARYING row sends with no fixed
    // length. Text over 32765 bytes is refused, and an empty string still declares 1 byte.
    if (t->length == 0) {
        const std::size_t size = TextOf(v).size();
        if (size > 32765) throw DbError("string of " + std::to_string(size) + " bytes is too long");
        slot.length = static_cast<unsigned>(std::max<std::size_t>(size, 1));
        const bool text = std::holds_alternative<std::string>(v.Raw());
        // A std::string goes as UTF8 unless the statement described the parameter as OCTETS, and
        // Bytes always go as OCTETS. Example: "abc" for a UTF8 parameter gives VARYING, length 3,
        // UTF8.
        slot.charset = text && describedCharset != fb::kCharsetOctets ? fb::kCharsetUtf8 : fb::kCharsetOctets;
    }
    return slot;
}

void Encode(const Value& v, const Field& f, unsigned char* message, const BlobWriter& writeBlob) {
    // The null flag is a 16-bit value at nullOffset: -1 for NULL, 0 otherwise.
    unsigned char* nullFlag = message + f.nullOffset;
    if (v.IsNull()) {
        Store<ISC_SHORT>(nullFlag, -1);
        return;
    }
    Store<ISC_SHORT>(nullFlag, 0);
    // The writer comes from the field's declared type, not from the value. The value must match
    // that row's write (a Date for a DATE field), while a BLOB field takes any value.
    const SqlType* t = Find(f.type);
    if (!t || !t->write) throw DbError("no value is sent as SQL type " + std::to_string(f.type));
    t->write(v, message + f.offset, writeBlob);
}

Value Decode(const Field& f, const unsigned char* message, const BlobReader& readBlob) {
    // Any non-zero flag reads as NULL, and a type outside the table also decodes as NULL.
    if (Load<ISC_SHORT>(message + f.nullOffset) != 0) return Value();
    const SqlType* t = Find(f.type);
    return t ? t->read(f, message + f.offset, readBlob) : Value();
}

}  // namespace sc::db::codec
