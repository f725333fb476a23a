#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/Connection.h"

// The declared shape of the back office's columns, read from the system tables of the live database.
// The back office's schema is not ours and sizes differ between installations, so a request value is
// measured against what this database declares, never against a size written into our code.
namespace sc::db {

struct ColumnInfo {
    enum class Type { Text, Integer, Decimal, Float, Blob, Other };
    Type type = Type::Other;
    // Text: the most characters it holds (bytes for the character sets NONE and OCTETS).
    int length = 0;
    bool lengthInBytes = false;
    std::string charset;   // Text and Blob: the column's character set, upper case ("WIN1252", "UTF8")
    int precision = 0;     // Integer and Decimal: declared digits (0 when the type alone sets them)
    int scale = 0;         // digits after the point (0 for whole numbers)
    int storageBytes = 0;  // Integer and Decimal: 2, 4 or 8; Float: 4 or 8

    // The largest magnitude the column takes: the declared digits, or what its storage holds.
    double Limit() const;
};

// Looks a column up in the database `con` is attached to. Each table's columns are read once per
// database and kept for the life of the process; a table that does not exist (yet) is not kept, so
// a table created later is seen. Names are the unquoted ones (upper case).
std::optional<ColumnInfo> FindColumn(Connection& con, std::string_view table, std::string_view column);

// Drops what is kept of the database `con` is attached to, so that the next look-up reads it again: for
// a write that failed on a value the kept columns had let through (the back office changed a column).
void ForgetColumns(const Connection& con);

// A text measured against a column.
struct FittedText {
    std::string text;        // the text with every character the column cannot hold replaced by "?"
    bool replaced = false;   // some character was replaced
    std::size_t length = 0;  // in the column's unit (characters, or bytes for NONE and OCTETS),
                             // trailing blanks left out (the engine drops them instead of failing)
    bool fits = true;        // length within the column's
};
FittedText FitText(const ColumnInfo& column, std::string_view utf8);

// Whether a character set can hold this character. Unknown character sets hold everything (the engine
// then decides).
bool CharsetHolds(const std::string& charset, char32_t codePoint);

}  // namespace sc::db
