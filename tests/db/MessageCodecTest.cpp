/*
 * Checks the codec that turns Values into the bytes of a one-field engine message and back.
 * OneField builds a Field and a zeroed buffer laid out as data, then a two-byte null flag, while
 * BlobStore keeps blobs in a map and gives Encode a writer and Decode a reader over it. Parameter
 * cases first ask SlotOf for the type, length and charset a value needs, then encode into that
 * slot and decode it back. Column cases copy fixed bytes into the data area, decode them, then set
 * the flag and expect NULL. KindOf's mapping from type, sub-type, scale and charset is checked
 * separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/MessageCodec.h"

namespace sc::db::codec {
namespace {

// Renders n bytes as two lowercase hex digits each, joined by single spaces with none trailing.
// For example {0x0a, 0xff} gives "0a ff", and n of 0 gives an empty string.
std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Reads two digits every three characters, so the input must use Hex's spacing: "0a ff" gives
// {0x0a, 0xff}. std::stoi throws on a pair that is not hex, which fails the test instead of
// producing a wrong byte.
std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 3)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Blobs kept in memory, numbered as they are written: the caller's side of the codec.
struct BlobStore {
    // Keyed by the id's high word. Each write takes size()+1 and nothing is erased, so ids run 1,
    // 2, 3 and never repeat.
    std::map<ISC_LONG, std::string> blobs;
    BlobWriter Writer() {
        // The writer and reader capture this, so the store must outlive every Encode or Decode
        // call that uses them.
        return [this](const std::string& data) {
            ISC_QUAD id{};
            // Only the high word carries the number; the low word stays zero from id{}, so Reader
            // looks blobs up by the high word alone.
            id.gds_quad_high = static_cast<ISC_LONG>(blobs.size() + 1);
            blobs[id.gds_quad_high] = data;
            return id;
        };
    }
    BlobReader Reader() {
        // at() throws std::out_of_range for an id never written, so a Decode that follows a bad id
        // cannot silently return empty data.
        return [this](ISC_QUAD id) { return blobs.at(id.gds_quad_high); };
    }
};

// A message with one field: its data first, its null flag after it, as the engine lays them out.
struct OneField {
    Field field;
    std::vector<unsigned char> message;

    OneField(unsigned type, unsigned length, unsigned charset = fb::kCharsetNone, int scale = 0,
             int subType = 0) {
        field.type = type;
        field.length = length;
        field.charset = charset;
        field.scale = scale;
        // The kind comes from KindOf with the same type, sub-type, scale and charset, so the test
        // field matches what the codec itself would derive.
        field.kind = KindOf(type, subType, scale, charset);
        const unsigned data = type == SQL_VARYING ? length + 2 : length;
        // The flag sits at the first even offset at or after the data's end. A VARYING of length 5
        // has 7 data bytes, so nullOffset is 8 and the message is 10 bytes. An INT64 of length 8
        // also gives nullOffset 8.
        field.nullOffset = (data + 1) & ~1u;
        // Zero bytes mean the flag starts clear (not NULL). Tests that must see what Encode writes
        // refill the buffer first.
        message.assign(field.nullOffset + 2, 0);
    }
    // The data area; of a VARCHAR slot, its length word and the bytes that word counts.
    std::string DataHex() const {
        if (field.type != SQL_VARYING) return Hex(message.data(), field.length);
        // The length word is low byte first: {3, 0} counts 3, so five bytes are shown. Bytes past
        // the counted length are left out.
        return Hex(message.data(), 2u + (message[0] | (message[1] << 8)));
    }
};

// A parameter value: the slot it travels in, its bytes there, and what a column of that slot reads back.
struct ParamCase {
    const char* name;
    Value value;
    // The charset SlotOf is told the described parameter has.
    unsigned describedCharset;
    unsigned type;
    unsigned length;
    // The charset SlotOf should choose; it is empty where the slot is not text.
    std::optional<unsigned> charset;
    std::string bytes;  // the data area in hex, little-endian
    // It can differ from value: text sent to an octets slot reads back as Bytes.
    Value readBack;
};

// Expected lengths count encoded bytes, not characters: TextAsUtf8's four characters take 6 bytes
// in UTF-8.
const std::vector<ParamCase> kParams = {
    {"Whole", Value(-5), fb::kCharsetNone, SQL_INT64, 8, {}, "fb ff ff ff ff ff ff ff", Value(-5)},
    {"Double", Value(1.5), fb::kCharsetNone, SQL_DOUBLE, 8, {}, "00 00 00 00 00 00 f8 3f", Value(1.5)},
    {"BooleanTrue", Value(true), fb::kCharsetNone, SQL_BOOLEAN, 1, {}, "01", Value(true)},
    {"BooleanFalse", Value(false), fb::kCharsetNone, SQL_BOOLEAN, 1, {}, "00", Value(false)},
    // Days since 17 November 1858.
    {"Date", Value(Date{2024, 2, 29}), fb::kCharsetNone, SQL_TYPE_DATE, 4, {}, "d1 eb 00 00",
     Value(Date{2024, 2, 29})},
    // Ten-thousandths of a second since midnight.
    {"Time", Value(Time{23, 59, 58, 1234}), fb::kCharsetNone, SQL_TYPE_TIME, 4, {}, "b2 4e 7f 33",
     Value(Time{23, 59, 58, 1234})},
    {"Timestamp", Value(Timestamp{{2024, 2, 29}, {23, 59, 58, 1234}}), fb::kCharsetNone, SQL_TIMESTAMP, 8, {},
     "d1 eb 00 00 b2 4e 7f 33", Value(Timestamp{{2024, 2, 29}, {23, 59, 58, 1234}})},
    {"TextAsUtf8", Value("Açaí"), fb::kCharsetNone, SQL_VARYING, 6, fb::kCharsetUtf8,
     "06 00 41 c3 a7 61 c3 ad", Value("Açaí")},
    // An empty text still needs a slot of one byte; its length word says 0.
    {"EmptyText", Value(""), fb::kCharsetUtf8, SQL_VARYING, 1, fb::kCharsetUtf8, "00 00", Value("")},
    {"TextToAnOctetsParameterStaysRaw", Value("a\xff"), fb::kCharsetOctets, SQL_VARYING, 2, fb::kCharsetOctets,
     "02 00 61 ff", Value(Bytes{"a\xff"})},
    {"Bytes", Value(Bytes{std::string("\0\x01", 2)}), fb::kCharsetUtf8, SQL_VARYING, 2, fb::kCharsetOctets,
     "02 00 00 01", Value(Bytes{std::string("\0\x01", 2)})},
};

class ParameterSlots : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterSlots, EncodeToTheSlotsBytesAndReadBack) {
    const ParamCase& c = GetParam();
    const Slot slot = SlotOf(c.value, c.describedCharset);
    EXPECT_EQ(slot.type, c.type);
    EXPECT_EQ(slot.length, c.length);
    EXPECT_EQ(slot.charset, c.charset);

    // The field is built from the slot SlotOf returned, so Decode reads the same type and length
    // Encode wrote.
    OneField m(slot.type, slot.length, slot.charset.value_or(fb::kCharsetNone));
    m.message.assign(m.message.size(), 0xAA);  // a flag left as it was would read as NULL
    BlobStore store;
    Encode(c.value, m.field, m.message.data(), store.Writer());
    EXPECT_EQ(m.DataHex(), c.bytes);
    // Encode must clear the flag even over the 0xAA fill.
    EXPECT_EQ(Hex(m.message.data() + m.field.nullOffset, 2), "00 00");
    // None of these values goes to a blob slot, so the writer must never be called.
    EXPECT_TRUE(store.blobs.empty());
    EXPECT_EQ(Decode(m.field, m.message.data(), store.Reader()), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Values, ParameterSlots, ::testing::ValuesIn(kParams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterSlots, NullSetsOnlyTheFlagAndReadsBackNull) {
    for (unsigned type : {SQL_INT64, SQL_VARYING, SQL_BLOB, SQL_TYPE_DATE}) {
        // Length 8 for each type; for SQL_VARYING that makes 10 data bytes and a nullOffset of 10.
        OneField m(type, 8);
        m.message.assign(m.message.size(), 0xAA);
        BlobStore store;
        Encode(Value(), m.field, m.message.data(), store.Writer());
        // The data area keeps its fill: encoding NULL writes only the flag.
        EXPECT_EQ(Hex(m.message.data(), 8), "aa aa aa aa aa aa aa aa") << type;
        EXPECT_EQ(Hex(m.message.data() + m.field.nullOffset, 2), "ff ff") << type;
        EXPECT_TRUE(store.blobs.empty());
        EXPECT_TRUE(Decode(m.field, m.message.data(), store.Reader()).IsNull()) << type;
    }
    // SlotOf has no slot for a NULL value and throws DbError.
    EXPECT_THROW(SlotOf(Value(), fb::kCharsetNone), DbError);
}

TEST(ParameterSlots, TextLongerThanAVaryingSlotIsRefused) {
    // 32765 bytes of text is accepted as a VARYING slot of that length, and one byte more throws.
    // Bytes of 40000 are refused as well.
    EXPECT_EQ(SlotOf(Value(std::string(32765, 'x')), fb::kCharsetUtf8).length, 32765u);
    EXPECT_THROW(SlotOf(Value(std::string(32766, 'x')), fb::kCharsetUtf8), DbError);
    EXPECT_THROW(SlotOf(Value(Bytes{std::string(40000, 'x')}), fb::kCharsetOctets), DbError);
}

// A blob parameter is written whole through the caller's writer, whatever the value's type; the message
// carries the blob's id.
TEST(BlobFields, ParametersGoThroughTheWriterAndColumnsThroughTheReader) {
    struct Case {
        Value value;
        int subType;
        std::string stored;
        Value readBack;
    };
    // A number written to a text blob is stored as its text and reads back as a string. An empty
    // value in a sub-type 0 blob reads back as empty Bytes.
    const std::vector<Case> cases = {
        {Value("memo é"), isc_blob_text, "memo é", Value("memo é")},
        {Value(Bytes{std::string("\0\xff", 2)}), 0, std::string("\0\xff", 2), Value(Bytes{std::string("\0\xff", 2)})},
        {Value(42), isc_blob_text, "42", Value("42")},
        {Value(""), 0, "", Value(Bytes{})},
    };
    for (const Case& c : cases) {
        // The length is sizeof(ISC_QUAD) because the message holds only the blob id. The sub-type
        // decides whether Decode yields text or Bytes.
        OneField m(SQL_BLOB, sizeof(ISC_QUAD), fb::kCharsetNone, 0, c.subType);
        BlobStore store;
        Encode(c.value, m.field, m.message.data(), store.Writer());
        // ASSERT rather than EXPECT, so begin() below is never dereferenced on an empty map.
        ASSERT_EQ(store.blobs.size(), 1u) << c.stored;
        EXPECT_EQ(store.blobs.begin()->second, c.stored);
        EXPECT_EQ(Decode(m.field, m.message.data(), store.Reader()), c.readBack) << c.stored;
    }
}

// Row values as the engine leaves them in an output message.
struct ColumnCase {
    const char* name;
    unsigned type;
    unsigned length;
    unsigned charset;
    // A negative scale makes an integer column a Decimal: with scale -2, a stored integer n reads
    // back as n / 100.
    int scale;
    std::string bytes;
    Value expected;
};

// Each bytes string fills only the data area. CHAR drops trailing blanks but keeps leading ones,
// VARYING stops at its length word and keeps trailing blanks, and an octets CHAR keeps every byte,
// zero included.
const std::vector<ColumnCase> kColumns = {
    {"SmallintWithScaleIsDecimal", SQL_SHORT, 2, 0, -2, "39 30", Value(123.45)},
    {"NegativeInteger", SQL_LONG, 4, 0, 0, "fe ff ff ff", Value(-2)},
    {"BigintWithScale", SQL_INT64, 8, 0, -4, "15 cd 5b 07 00 00 00 00", Value(12345.6789)},
    // A FLOAT reads back as the decimal that was typed.
    {"FloatShortestDecimal", SQL_FLOAT, 4, 0, 0, "cd cc 8c 3f", Value(1.1)},
    {"DoublePrecision", SQL_DOUBLE, 8, 0, 0, "00 00 00 00 00 00 f8 3f", Value(1.5)},
    {"BooleanAnyNonZero", SQL_BOOLEAN, 1, 0, 0, "02", Value(true)},
    {"DateOfDayZero", SQL_TYPE_DATE, 4, 0, 0, "00 00 00 00", Value(Date{1858, 11, 17})},
    {"CharLosesItsPadding", SQL_TEXT, 5, fb::kCharsetUtf8, 0, "61 62 20 20 20", Value("ab")},
    {"CharKeepsLeadingBlanks", SQL_TEXT, 4, fb::kCharsetUtf8, 0, "20 61 20 20", Value(" a")},
    {"OctetsCharKeepsEveryByte", SQL_TEXT, 4, fb::kCharsetOctets, 0, "61 20 00 20",
     Value(Bytes{std::string("a \0 ", 4)})},
    {"VarcharStopsAtItsLength", SQL_VARYING, 5, fb::kCharsetUtf8, 0, "02 00 78 79 7a 7a 7a", Value("xy")},
    {"VarcharKeepsTrailingBlanks", SQL_VARYING, 4, fb::kCharsetUtf8, 0, "03 00 78 20 20 41", Value("x  ")},
    {"UnknownTypeIsNull", 540 /* SQL_ARRAY */, 8, 0, 0, "01 02 03 04 05 06 07 08", Value()},
};

class ColumnValues : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnValues, DecodeTheEnginesBytes) {
    const ColumnCase& c = GetParam();
    // Scale passes to KindOf through OneField, so a scaled integer column decodes as a Decimal.
    OneField m(c.type, c.length, c.charset, c.scale);
    const auto bytes = FromHex(c.bytes);
    // The test bytes must end before the null flag, or the memcpy would set or clear it.
    ASSERT_LE(bytes.size(), m.field.nullOffset);
    std::memcpy(m.message.data(), bytes.data(), bytes.size());
    BlobStore store;
    EXPECT_EQ(Decode(m.field, m.message.data(), store.Reader()), c.expected);

    // The same bytes with the null flag set read as NULL.
    m.message[m.field.nullOffset] = 0xff;
    m.message[m.field.nullOffset + 1] = 0xff;
    // Decode checks the flag before the data: the same valid bytes now read as NULL.
    EXPECT_TRUE(Decode(m.field, m.message.data(), store.Reader()).IsNull());
}

INSTANTIATE_TEST_SUITE_P(Types, ColumnValues, ::testing::ValuesIn(kColumns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColumnKinds, FollowTypeScaleCharsetAndSubType) {
    struct Case {
        unsigned type;
        int subType, scale;
        unsigned charset;
        ColumnKind kind;
    };
    // Scale alone turns an integer type into Decimal, and the octets charset turns CHAR or VARYING
    // into Binary. A blob is TextBlob only with the isc_blob_text sub-type, and a type outside the
    // list is Other.
    const Case cases[] = {
        {SQL_SHORT, 0, 0, 0, ColumnKind::Integer},
        {SQL_LONG, 0, 0, 0, ColumnKind::Integer},
        {SQL_INT64, 0, 0, 0, ColumnKind::Integer},
        {SQL_LONG, 0, -2, 0, ColumnKind::Decimal},
        {SQL_INT64, 0, -4, 0, ColumnKind::Decimal},
        {SQL_FLOAT, 0, 0, 0, ColumnKind::Float},
        {SQL_DOUBLE, 0, 0, 0, ColumnKind::Float},
        {SQL_D_FLOAT, 0, 0, 0, ColumnKind::Float},
        {SQL_BOOLEAN, 0, 0, 0, ColumnKind::Boolean},
        {SQL_TYPE_DATE, 0, 0, 0, ColumnKind::Date},
        {SQL_TYPE_TIME, 0, 0, 0, ColumnKind::Time},
        {SQL_TIMESTAMP, 0, 0, 0, ColumnKind::Timestamp},
        {SQL_TEXT, 0, 0, fb::kCharsetUtf8, ColumnKind::Text},
        {SQL_VARYING, 0, 0, fb::kCharsetNone, ColumnKind::Text},
        {SQL_VARYING, 0, 0, fb::kCharsetOctets, ColumnKind::Binary},
        {SQL_TEXT, 0, 0, fb::kCharsetOctets, ColumnKind::Binary},
        {SQL_BLOB, isc_blob_text, 0, fb::kCharsetUtf8, ColumnKind::TextBlob},
        {SQL_BLOB, 0, 0, fb::kCharsetNone, ColumnKind::Binary},
        {540 /* SQL_ARRAY */, 0, 0, 0, ColumnKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KindOf(c.type, c.subType, c.scale, c.charset), c.kind)
            << c.type << " sub " << c.subType << " scale " << c.scale << " charset " << c.charset;
}

}  // namespace
}  // namespace sc::db::codec
