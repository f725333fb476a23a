/*
 * Rewrites SQL text character by character, with SkipOpaque passing string literals, q-literals,
 * quoted identifiers and comments through as single units. ToPositional copies the text, replaces
 * each ":name" with "?" and records the upper-cased name. In an EXECUTE BLOCK it rewrites only
 * inside the parameter list and copies the rest verbatim. SplitScript scans the same way but cuts
 * at the current terminator. Its `finish` lambda trims each piece and treats a SET TERM line as a
 * terminator change rather than a statement.
 */
#include "db/SqlText.h"

#include <cctype>

#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc::db {
namespace {

// A digit cannot start a name, so ":1" is copied as written rather than turned into a marker.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Gives the closing delimiter of a q-literal: a bracket is closed by its partner, any other
// character by itself, so q'{it's}' ends at "}'" and q'!a!' ends at "!'".
char ClosingOf(char open) {
    switch (open) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '<':
            return '>';
        default:
            return open;
    }
}

// When s[i] opens a literal, a quoted identifier or a comment, the index just past its end
// (the end of s when it is not closed); otherwise i itself.
std::size_t SkipOpaque(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const char c = s[i];
    if (c == '\'' || c == '"') {
        // A doubled quote stands for one quote inside the literal.
        std::size_t j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                // In 'it''s' the doubled quote is stepped over as a pair, so the literal ends only
                // at the last quote.
                return j + 1;
            }
            ++j;
        }
        // An unclosed literal or identifier swallows the rest of the text.
        return n;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const std::size_t eol = s.find('\n', i);
        // The returned index is past the newline, so the newline belongs to the comment.
        return eol == std::string_view::npos ? n : eol + 1;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t end = s.find("*/", i + 2);
        return end == std::string_view::npos ? n : end + 2;
    }
    // A q directly after an identifier character is part of a word, not a literal prefix.
    // Requiring i + 2 < n makes sure a delimiter character exists.
    if ((c == 'q' || c == 'Q') && i + 2 < n && s[i + 1] == '\'' && (i == 0 || !IsIdentChar(s[i - 1]))) {
        const char close = ClosingOf(s[i + 2]);
        // The scan starts after the opening delimiter, so q'!!' closes at its second "!" and not
        // its first.
        for (std::size_t j = i + 3; j + 1 < n; ++j)
            if (s[j] == close && s[j + 1] == '\'') return j + 2;
        return n;
    }
    return i;
}

// Removes leading blanks and comments.
std::string_view SkipLeadingNoise(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (IsCSpace(s[i])) {
            ++i;
            continue;
        }
        if ((s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') ||
            (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*')) {
            i = SkipOpaque(s, i);
            continue;
        }
        break;
    }
    // Returns the rest of s from the first character that is neither blank nor inside a comment;
    // it is empty when nothing else remains.
    return s.substr(i);
}

// The next blank-separated word of s from i on, advancing i.
std::string_view NextWord(std::string_view s, std::size_t& i) {
    while (i < s.size() && IsCSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsCSpace(s[i])) ++i;
    // When only blanks remain, this returns an empty word with i at the end.
    return s.substr(start, i - start);
}

// Compares without regard to ASCII case; `upper` must already be upper-case.
bool WordIs(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (AsciiUpper(word[k]) != upper[k]) return false;
    return true;
}

}  // namespace

PositionalSql ToPositional(std::string_view sql) {
    PositionalSql out;
    out.sql.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // An EXECUTE BLOCK takes its parameters in the list right after BLOCK; the ":x" of its body are
    // its own variables and stay as written.
    std::size_t w = 0;
    const std::string_view start = SkipLeadingNoise(sql);
    // `w` indexes into `start`, not `sql`; the first two blank-separated words must be EXECUTE and
    // BLOCK in any case.
    const bool block = WordIs(NextWord(start, w), "EXECUTE") && WordIs(NextWord(start, w), "BLOCK");
    int depth = 0;
    while (i < n) {
        const std::size_t skipped = SkipOpaque(sql, i);
        if (skipped != i) {
            out.sql.append(sql.substr(i, skipped - i));
            i = skipped;
            continue;
        }
        const char c = sql[i];
        if (block && (c == '(' || c == ')')) {
            depth += c == '(' ? 1 : -1;
            // Depth returns to zero at the ")" that closes the block's parameter list; everything
            // from there on is its body and is copied unchanged.
            if (depth == 0) {
                out.sql.append(sql.substr(i));
                return out;
            }
        }
        if (IsIdentChar(c)) {
            // Whole words, so that the q of an identifier ending in q never opens a literal.
            std::size_t j = i;
            while (j < n && IsIdentChar(sql[j])) ++j;
            // "EXECUTE BLOCK AS ..." has no parameter list, so AS at depth zero starts the body
            // and every ":x" after it stays.
            if (block && depth == 0 && WordIs(sql.substr(i, j - i), "AS")) {
                out.sql.append(sql.substr(i));
                return out;
            }
            out.sql.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        // Outside a block, "WHERE id = :Id" becomes "WHERE id = ?" with names ["ID"]. Inside a
        // block, only markers within the parameter list are rewritten.
        if (c == ':' && i + 1 < n && IsIdentStart(sql[i + 1]) && (!block || depth > 0)) {
            std::size_t j = i + 1;
            while (j < n && IsIdentChar(sql[j])) ++j;
            std::string name(sql.substr(i + 1, j - i - 1));
            for (char& ch : name) ch = AsciiUpper(ch);
            out.names.push_back(std::move(name));
            out.sql += '?';
            i = j;
            continue;
        }
        out.sql += c;
        ++i;
    }
    return out;
}

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> statements;
    std::string term = ";";
    std::size_t start = 0, i = 0;
    const std::size_t n = script.size();

    // Pieces that are empty after trimming, as between ";;", add nothing.
    auto finish = [&](std::size_t end) {
        const std::string_view text =
            TrimRight(SkipLeadingNoise(script.substr(start, end - start)), IsCSpace);
        if (text.empty()) return;
        std::size_t pos = 0;
        const std::string_view w1 = NextWord(text, pos);
        const std::string_view w2 = NextWord(text, pos);
        // With ";" as the terminator, "SET TERM ^ ;" is cut at ";" to "SET TERM ^" and switches
        // the terminator to "^". "SET TERM ; ^" then switches it back. A SET TERM with extra words
        // is kept as an ordinary statement.
        if (WordIs(w1, "SET") && WordIs(w2, "TERM")) {
            const std::string_view newTerm = NextWord(text, pos);
            if (!newTerm.empty() && NextWord(text, pos).empty()) {
                term = std::string(newTerm);
                return;
            }
        }
        statements.emplace_back(text);
    };

    while (i < n) {
        const std::size_t skipped = SkipOpaque(script, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (IsIdentChar(script[i])) {
            while (i < n && IsIdentChar(script[i]) && script.compare(i, term.size(), term) != 0) ++i;
            continue;
        }
        if (script.compare(i, term.size(), term) == 0) {
            finish(i);
            i += term.size();
            start = i;
            continue;
        }
        ++i;
    }
    // Text after the last terminator becomes the final statement, unless it is empty or noise.
    finish(n);
    return statements;
}

}  // namespace sc::db
