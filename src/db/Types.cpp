/*
 * Converts a Value's variant to text, integer, double or bool, each with its own coercion rules.
 * Text is trimmed and parsed, and variants with no rule throw DbError. Row and ResultSet share one
 * column list through shared_ptr. Row looks values up by index or by a case-insensitive label, and
 * it throws DbError for a missing index or label, as First does for an empty result.
 */
#include "db/Types.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "db/Connection.h"
#include "util/AsciiText.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc::db {
namespace {

std::string Format(const char* fmt, int a, int b, int c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

std::string DateText(const Date& d) {
    return Format("%04d-%02d-%02d", d.year, d.month, d.day);
}

// The fraction is shown as four digits only when it is non-zero: 12:30:05 with fraction 1234 gives
// "12:30:05.1234", and fraction 5 gives ".0005".
std::string TimeText(const Time& t) {
    std::string s = Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
    if (t.fraction != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%04d", t.fraction);
        s += buf;
    }
    return s;
}

}  // namespace

std::string Value::AsString() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const {
            char buf[64];
            // to_chars gives the shortest text that reads back as the same double; if it fails,
            // the result is empty text.
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
            return ec == std::errc{} ? std::string(buf, end) : std::string{};
        }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const Date& d) const { return DateText(d); }
        std::string operator()(const Time& t) const { return TimeText(t); }
        std::string operator()(const Timestamp& ts) const {
            return DateText(ts.date) + " " + TimeText(ts.time);
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return b.data; }
    };
    return std::visit(Visitor{}, v_);
}

std::int64_t Value::AsInt() const {
    if (IsNull()) return 0;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(std::llround(*d));
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&v_)) {
        // " +42 " gives 42, blank text gives 0, and "42abc" throws because the whole trimmed text
        // must be consumed.
        const std::string_view t = Trim(*s, IsSpaceOrTab);
        if (t.empty()) return 0;
        std::int64_t out = 0;
        const char* first = t.data();
        if (*first == '+') ++first;
        auto [end, ec] = std::from_chars(first, t.data() + t.size(), out);
        if (ec == std::errc{} && end == t.data() + t.size()) return out;
        throw DbError("'" + *s + "' is not a valid integer value");
    }
    // Date, Time, Timestamp and Bytes values land here and throw with their text.
    throw DbError("'" + AsString() + "' is not a valid integer value");
}

double Value::AsDouble() const {
    if (IsNull()) return 0;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&v_)) {
        const std::string_view t = Trim(*s, IsSpaceOrTab);
        // Blank text counts as 0; any other text must parse in full, or it throws.
        if (t.empty()) return 0;
        if (const auto out = ParseDouble(t)) return *out;
        throw DbError("'" + *s + "' is not a valid floating point value");
    }
    throw DbError("'" + AsString() + "' is not a valid floating point value");
}

bool Value::AsBool() const {
    if (IsNull()) return false;
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i != 0;
    if (auto* d = std::get_if<double>(&v_)) return *d != 0;
    // Text matches case-insensitively against the listed words, so "S" or "Y" is true. Any other
    // text, including "false" or "no", is false rather than an error.
    if (auto* s = std::get_if<std::string>(&v_)) {
        const std::string_view t = Trim(*s, IsSpaceOrTab);
        for (const char* yes : {"true", "t", "s", "y", "1"})
            if (EqualsNoCase(t, yes)) return true;
        return false;
    }
    throw DbError("'" + AsString() + "' is not a valid boolean value");
}

Row::Row(std::shared_ptr<const std::vector<Column>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const Value& Row::operator[](std::size_t index) const {
    if (index >= values_.size()) throw DbError("column index " + std::to_string(index) + " out of range");
    return values_[index];
}

const Value& Row::operator[](std::string_view label) const {
    const auto& cols = *columns_;
    // The first column whose label matches wins; the scan stops at whichever of columns or values
    // is shorter.
    for (std::size_t i = 0; i < cols.size() && i < values_.size(); ++i)
        if (EqualsNoCase(cols[i].label, label)) return values_[i];
    throw DbError("Field '" + std::string(label) + "' not found");
}

bool Row::Has(std::string_view label) const {
    // Looks at the column list only, not at how many values the row holds.
    for (const auto& c : *columns_)
        if (EqualsNoCase(c.label, label)) return true;
    return false;
}

ResultSet::ResultSet(std::shared_ptr<const std::vector<Column>> columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

const Row& ResultSet::First() const {
    if (rows_.empty()) throw DbError("the query returned no rows");
    return rows_.front();
}

}  // namespace sc::db
