/*
 * Reads Firebird column definitions from the system tables, keeps them per database and table, and
 * uses them to check text against a column's size and character set. FindColumn answers from the
 * cache under a shared lock; on a miss it reads the whole table and stores it, unless
 * ForgetColumns ran meanwhile, which a generation counter detects. ColumnInfo::Limit gives the
 * largest magnitude a numeric column can hold. FitText walks UTF-8 text one code point at a time
 * and puts '?' in place of each one the column's character set cannot hold. CharsetHolds answers
 * that question from a per-name Charset built once with iconv.
 */
#include "db/ColumnSizes.h"

#include <iconv.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "util/Trim.h"

namespace sc::db {

namespace {

using Columns = std::map<std::string, ColumnInfo, std::less<>>;
using Tables = std::map<std::string, Columns, std::less<>>;

// A request measures its values against a score of columns: they are found under a shared lock, with
// no text built for the key.
std::shared_mutex cacheMutex;
// Counts forgettings: sizes read before the last one are not kept, since they may be the old ones.
std::uint64_t cacheGeneration = 0;
// database (host, port, path) -> table -> its columns
std::map<std::tuple<std::string, std::string, std::string>, Tables, std::less<>> cache;

// std::tie makes a tuple of references, and the std::less<> comparator lets find compare it with
// the stored keys without copying the three strings.
auto DatabaseOf(const ConnectionParams& p) {
    return std::tie(p.host, p.port, p.database);
}

// A CHAR column's text without the spaces Firebird pads it with.
std::string WithoutCharPadding(const Value& value) {
    if (value.IsNull()) return {};
    return TrimRight(value.AsString(), IsSpace);
}

int IntOf(const Value& value) {
    return value.IsNull() ? 0 : static_cast<int>(value.AsInt());
}

// Reads the row in ReadTable's select order: name, type, subtype, byte length, character length,
// precision, scale, character set name.
ColumnInfo Describe(const Row& row) {
    ColumnInfo c;
    const int type = IntOf(row[1]);
    const int subType = IntOf(row[2]);
    // The stored scale is zero or negative, so it is negated: a stored -2 becomes scale 2.
    c.scale = -IntOf(row[6]);
    c.precision = IntOf(row[5]);
    c.charset = WithoutCharPadding(row[7]);
    switch (type) {
        case 7:
        case 8:
        case 16:
            // A positive scale makes a Decimal, otherwise an Integer; the code picks the storage
            // size of 2, 4 or 8 bytes.
            c.type = c.scale > 0 ? ColumnInfo::Type::Decimal : ColumnInfo::Type::Integer;
            c.storageBytes = type == 7 ? 2 : type == 8 ? 4 : 8;
            break;
        case 10:
        case 27:
            // A dialect-1 NUMERIC is a DOUBLE PRECISION with a scale.
            c.type = c.scale > 0 ? ColumnInfo::Type::Decimal : ColumnInfo::Type::Float;
            c.storageBytes = type == 10 ? 4 : 8;
            break;
        case 14:
        case 37: {
            c.type = ColumnInfo::Type::Text;
            // Text with no character set, NONE or OCTETS is measured in bytes; otherwise the
            // character length is used, falling back to the byte length when it is 0 or null. For
            // example, byte length 40 with character length 10 gives length 10.
            c.lengthInBytes = c.charset.empty() || c.charset == "NONE" || c.charset == "OCTETS";
            const int characters = IntOf(row[4]);
            c.length = c.lengthInBytes || characters == 0 ? IntOf(row[3]) : characters;
            break;
        }
        case 261:
            c.type = ColumnInfo::Type::Blob;
            // Any blob subtype other than 1 is marked OCTETS, and Build gives that name Kind::All,
            // so CharsetHolds accepts every code point for it.
            if (subType != 1) c.charset = "OCTETS";
            break;
        default:
            c.type = ColumnInfo::Type::Other;
    }
    return c;
}

Columns ReadTable(Connection& con, std::string_view table) {
    Columns columns;
    const ResultSet rows = con.Query(
        "select rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH, "
        "f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, cs.RDB$CHARACTER_SET_NAME "
        "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "left join RDB$CHARACTER_SETS cs on cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
        "where rf.RDB$RELATION_NAME = :tabela",
        {{"tabela", std::string(table)}});
    // The column name is trimmed so lookups by bare name match. A table with no columns, or one
    // that does not exist, yields an empty map.
    for (const Row& row : rows) columns.emplace(WithoutCharPadding(row[0]), Describe(row));
    return columns;
}

// The column when its table is known: none when the table is not kept yet, an empty optional inside
// when the table has no such column.
std::optional<std::optional<ColumnInfo>> Kept(const ConnectionParams& p, std::string_view table,
                                              std::string_view column) {
    std::shared_lock lock(cacheMutex);
    const auto database = cache.find(DatabaseOf(p));
    if (database == cache.end()) return std::nullopt;
    const auto columns = database->second.find(table);
    if (columns == database->second.end()) return std::nullopt;
    const auto it = columns->second.find(column);
    // The empty inner optional lets FindColumn answer "no such column" from the cache without
    // reading the table again.
    if (it == columns->second.end()) return std::optional<ColumnInfo>();
    return std::optional<ColumnInfo>(it->second);
}

// ---- what a character set holds

enum class Kind { All, Bmp, Table, PerCharacter };

// All accepts every code point, Bmp accepts those up to U+FFFF, Table looks each one up in held,
// and PerCharacter asks iconv about each one.
struct Charset {
    Kind kind = Kind::All;
    std::string iconvName;
    std::unordered_set<char32_t> held;  // Kind::Table
};

// Turns a single-byte set's name into iconv's, for example WIN1252 to WINDOWS-1252, ISO8859_1 to
// ISO-8859-1 and DOS850 to CP850. A name that is not recognised gives empty text, and Build then
// accepts everything.
std::string IconvName(const std::string& name) {
    auto suffix = [&](std::string_view prefix) -> std::string {
        return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : std::string();
    };
    if (name == "ASCII") return "ASCII";
    if (auto n = suffix("WIN"); !n.empty()) return "WINDOWS-" + n;
    if (auto n = suffix("ISO8859_"); !n.empty()) return "ISO-8859-" + n;
    if (auto n = suffix("DOS"); !n.empty()) return "CP" + n;
    if (name == "KOI8R") return "KOI8-R";
    if (name == "KOI8U") return "KOI8-U";
    if (name == "TIS620") return "TIS-620";
    return {};
}

const std::map<std::string, std::string, std::less<>> kMultiByte{
    {"SJIS_0208", "SHIFT_JIS"}, {"EUCJ_0208", "EUC-JP"}, {"KSC_5601", "EUC-KR"}, {"BIG_5", "BIG5"},
    {"GB_2312", "GB2312"},      {"GBK", "GBK"},          {"CP943C", "CP932"}};

Charset Build(const std::string& name) {
    Charset c;
    // These names, and a missing name, keep Kind::All.
    if (name.empty() || name == "NONE" || name == "OCTETS" || name == "UTF8" || name == "GB18030") return c;
    if (name == "UNICODE_FSS") {
        c.kind = Kind::Bmp;
        return c;
    }
    if (const auto it = kMultiByte.find(name); it != kMultiByte.end()) {
        c.kind = Kind::PerCharacter;
        c.iconvName = it->second;
        return c;
    }
    const std::string iconvName = IconvName(name);
    if (iconvName.empty()) return c;
    iconv_t cd = iconv_open("UTF-32LE", iconvName.c_str());
    // When iconv cannot open the conversion, the set falls back to accepting everything.
    if (cd == reinterpret_cast<iconv_t>(-1)) return c;
    c.kind = Kind::Table;
    // Each of the 256 bytes is decoded on its own. Only a byte that yields exactly one UTF-32LE
    // code point (outLeft falls from 8 to 4) joins held.
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* pin = &in;
        char* pout = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Resets the conversion state so that one byte's decoding cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 4) {
            const auto* u = reinterpret_cast<const unsigned char*>(out);
            // The output is assembled little-endian: bytes E9 00 00 00 give U+00E9.
            c.held.insert(static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24));
        }
    }
    iconv_close(cd);
    return c;
}

// Each name is built once and kept for the process. The unique_ptr keeps the returned reference
// valid when the map rehashes. Build runs under the lock, so other callers wait during a first
// build.
const Charset& CharsetNamed(const std::string& name) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::unique_ptr<Charset>> known;
    std::lock_guard lock(mutex);
    auto& slot = known[name];
    if (!slot) slot = std::make_unique<Charset>(Build(name));
    return *slot;
}

bool ConvertsTo(const std::string& iconvName, char32_t codePoint) {
    iconv_t cd = iconv_open(iconvName.c_str(), "UTF-32LE");
    // When iconv cannot open the conversion, the code point counts as held.
    if (cd == reinterpret_cast<iconv_t>(-1)) return true;
    char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>(codePoint >> 8 & 0xFF),
                  static_cast<char>(codePoint >> 16 & 0xFF), static_cast<char>(codePoint >> 24 & 0xFF)};
    char out[16];
    char* pin = in;
    char* pout = out;
    std::size_t inLeft = sizeof in, outLeft = sizeof out;
    // Any conversion error, including a code point the set cannot map, gives false. A descriptor
    // is opened and closed for every call.
    const bool ok = iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    return ok;
}

// Next code point of a UTF-8 text; a malformed byte reads as U+FFFD and is skipped alone.
char32_t NextCodePoint(std::string_view text, std::size_t& i, std::size_t& bytes) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte 0xxxxxxx needs 0 continuation bytes, 110xxxxx needs 1, 1110xxxx needs 2 and
    // 11110xxx needs 3; a continuation byte or 0xF8 and above is malformed.
    const int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 6 ? 1 : (b0 >> 4) == 14 ? 2 : (b0 >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        bytes = 1;
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits. For "é", C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        // A truncated sequence or a bad continuation byte consumes only the lead byte, so the
        // bytes after it are read again as new code points.
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            bytes = 1;
            ++i;
            return 0xFFFD;
        }
        cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    bytes = static_cast<std::size_t>(extra) + 1;
    i += bytes;
    return cp;
}

}  // namespace

// Worked example: 4 bytes, scale 2, precision 9 gives 2147483647 / 100 = 21474836.47 by storage,
// but 10^(9-2) = 10000000 by precision, and the smaller one wins. A precision of 0 leaves only the
// storage bound. Types that are neither numeric nor float give 0.
double ColumnInfo::Limit() const {
    switch (type) {
        case Type::Float:
            return storageBytes == 4 ? FLT_MAX : DBL_MAX;
        case Type::Integer:
        case Type::Decimal: {
            const double stored = storageBytes == 2   ? 32767.0
                                  : storageBytes == 4 ? 2147483647.0
                                                      : 9223372036854775807.0;
            const double byStorage = stored / std::pow(10.0, scale);
            if (precision <= 0) return byStorage;
            return std::min(byStorage, std::pow(10.0, precision - scale));
        }
        default:
            return 0;
    }
}

std::optional<ColumnInfo> FindColumn(Connection& con, std::string_view table, std::string_view column) {
    const ConnectionParams& p = con.Parameters();
    if (auto kept = Kept(p, table, column)) return *kept;
    // The generation is read before the table so that a ForgetColumns run during ReadTable can be
    // seen afterwards; the result is then returned but not kept.
    std::uint64_t generation = 0;
    {
        std::shared_lock lock(cacheMutex);
        generation = cacheGeneration;
    }
    Columns columns = ReadTable(con, table);
    // An empty read is not cached, so later calls read the table again.
    if (columns.empty()) return std::nullopt;
    std::optional<ColumnInfo> found;
    if (const auto it = columns.find(column); it != columns.end()) found = it->second;
    std::unique_lock lock(cacheMutex);
    if (generation != cacheGeneration) return found;
    auto database = cache.find(DatabaseOf(p));
    if (database == cache.end())
        database = cache.emplace(std::make_tuple(p.host, p.port, p.database), Tables{}).first;
    // emplace keeps a table another thread stored meanwhile rather than replacing it.
    database->second.emplace(std::string(table), std::move(columns));
    return found;
}

void ForgetColumns(const Connection& con) {
    std::unique_lock lock(cacheMutex);
    // Raising the generation stops reads already in flight from storing sizes that may be stale;
    // the erase makes the next FindColumn read the tables again.
    ++cacheGeneration;
    if (const auto database = cache.find(DatabaseOf(con.Parameters())); database != cache.end())
        cache.erase(database);
}

bool CharsetHolds(const std::string& charset, char32_t codePoint) {
    // Code points below 0x80 skip the charset lookup, except for ASCII, which is looked up in its
    // table.
    if (codePoint < 0x80 && charset != "ASCII") return true;
    const Charset& c = CharsetNamed(charset);
    switch (c.kind) {
        case Kind::All:
            return true;
        case Kind::Bmp:
            return codePoint <= 0xFFFF;
        case Kind::Table:
            return c.held.count(codePoint) > 0;
        case Kind::PerCharacter:
            return ConvertsTo(c.iconvName, codePoint);
    }
    return true;
}

FittedText FitText(const ColumnInfo& column, std::string_view utf8) {
    FittedText f;
    f.text.reserve(utf8.size());
    const bool check = column.type == ColumnInfo::Type::Text || column.type == ColumnInfo::Type::Blob;
    std::size_t i = 0;
    std::size_t lengthWithoutBlanks = 0;
    while (i < utf8.size()) {
        std::size_t bytes = 0;
        const std::size_t start = i;
        const char32_t cp = NextCodePoint(utf8, i, bytes);
        // Only text and blob columns measured in characters are checked: a malformed byte or a
        // code point the set cannot hold becomes one '?' that counts 1. Columns measured in bytes
        // keep the text as it is and count bytes, so "é" counts 2.
        if (check && !column.lengthInBytes && (cp == 0xFFFD || !CharsetHolds(column.charset, cp))) {
            f.text += '?';
            f.replaced = true;
            ++f.length;
        } else {
            f.text.append(utf8.substr(start, i - start));
            f.length += column.lengthInBytes ? bytes : 1;
        }
        // Length up to the last non-space, so trailing blanks do not count: "ab  " in a
        // 2-character column measures 2 and fits, while f.text keeps the blanks.
        if (cp != ' ') lengthWithoutBlanks = f.length;
    }
    f.length = lengthWithoutBlanks;
    // Columns that are not text, blobs included, always fit.
    f.fits = column.type != ColumnInfo::Type::Text || f.length <= static_cast<std::size_t>(column.length);
    return f;
}

}  // namespace sc::db
