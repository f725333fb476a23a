#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sc::db {

// A statement with its named parameters turned into Firebird's positional markers.
struct PositionalSql {
    std::string sql;                 // every ":name" replaced by "?"
    std::vector<std::string> names;  // one entry per marker, in order, upper-cased
};

// ":name" outside '...' and q'...' literals, "..." identifiers and comments becomes "?".
PositionalSql ToPositional(std::string_view sql);

// Statements of an isql-style script, in order. Statements end at the current terminator (";" at
// first); "SET TERM x ;" lines change it and are not returned. Terminators inside literals,
// quoted identifiers and comments do not count. Leading blanks and comments are removed.
std::vector<std::string> SplitScript(std::string_view script);

}  // namespace sc::db
