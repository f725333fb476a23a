/*
 * Turns result rows into a JSON array text. EncodeValue picks each field's form from its column
 * kind. PlainText, Number and Seconds read the value's variant, and the escaping, number and
 * seconds helpers from Text finish the job. RowWriter appends one object per row, with labels
 * written raw.
 */
#include "json/RowEncoder.h"

#include <stdexcept>
#include <type_traits>

#include "json/Text.h"
#include "util/NumberText.h"

namespace sc::json {

namespace {

std::string Quoted(const std::string& text) {
    // Adds no escaping; callers escape first where the kind needs it.
    return "\"" + text + "\"";
}

std::string TwoDigits(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// The value's own text, for the kinds written without escaping.
std::string PlainText(const db::Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return FormatNumber(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                // Capitalised True and False only appear for a bool read as text; Boolean columns
                // write lowercase true and false.
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, db::Date>) {
                return std::to_string(v.year) + "-" + TwoDigits(v.month) + "-" + TwoDigits(v.day);
            } else if constexpr (std::is_same_v<T, db::Time>) {
                return TwoDigits(v.hour) + ":" + TwoDigits(v.minute) + ":" + TwoDigits(v.second);
            } else if constexpr (std::is_same_v<T, db::Timestamp>) {
                return std::to_string(v.date.year) + "-" + TwoDigits(v.date.month) + "-" +
                       TwoDigits(v.date.day) + " " + TwoDigits(v.time.hour) + ":" + TwoDigits(v.time.minute) +
                       ":" + TwoDigits(v.time.second);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else {
                // The variant's remaining alternative is written from its data member.
                return v.data;
            }
        },
        value.Raw());
}

double Number(const db::Value& value) {
    if (const auto* d = std::get_if<double>(&value.Raw())) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value.Raw())) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&value.Raw())) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&value.Raw())) {
        if (const auto n = ParseDouble(*s)) return *n;
        // Text that does not parse as a number makes the encoding throw instead of writing a
        // value.
        throw std::invalid_argument("'" + *s + "' is not a valid floating point value");
    }
    // Kinds with no numeric reading, such as dates, count as 0.
    return 0;
}

std::string Seconds(const db::Value& value) {
    const auto& raw = value.Raw();
    if (const auto* ts = std::get_if<db::Timestamp>(&raw))
        return Quoted(std::to_string(DateTimeSeconds(ts->date, ts->time)));
    if (const auto* d = std::get_if<db::Date>(&raw)) return Quoted(std::to_string(DateSeconds(*d)));
    if (const auto* t = std::get_if<db::Time>(&raw)) return Quoted(std::to_string(TimeSeconds(*t)));
    // Anything else is quoted without escaping.
    return Quoted(PlainText(value));
}

}  // namespace

std::string EncodeValue(db::ColumnKind kind, const db::Value& value) {
    // Null is tested before the kind, so no helper ever sees an empty value.
    if (value.IsNull()) return "null";
    using K = db::ColumnKind;
    switch (kind) {
        case K::Integer:
            if (const auto* i = std::get_if<std::int64_t>(&value.Raw())) return std::to_string(*i);
            // A non-integer value in an integer column keeps its fraction: 2.5 is written as 2.5.
            return FormatNumber(Number(value));
        case K::Float:
        case K::Decimal:
            return FormatNumber(Number(value));
        case K::Boolean:
            if (const auto* b = std::get_if<bool>(&value.Raw())) return *b ? "true" : "false";
            // Any other value counts as true when it is nonzero: "0" is false, and unparseable
            // text throws.
            return Number(value) != 0 ? "true" : "false";
        case K::Date:
        case K::Time:
        case K::Timestamp:
            return Seconds(value);
        case K::Text:
            return Quoted(EscapeRuleA(PlainText(value)));
        case K::TextBlob:
            // Escaped twice, so a newline becomes \\n and "/" becomes \\/, because rule A escapes
            // the backslash that rule B wrote.
            return Quoted(EscapeRuleA(EscapeRuleB(PlainText(value))));
        case K::Binary:
            // The value's bytes are Base64-encoded without rule A, so nothing is lost.
            return Quoted(Base64(PlainText(value)));
        case K::Other:
            break;
    }
    return Quoted(PlainText(value));
}

// Only a reference to the columns is kept; they must outlive the writer.
RowWriter::RowWriter(const std::vector<db::Column>& columns) : columns_(columns) {
    out_ = "[";
}

void RowWriter::Add(const std::vector<db::Value>& values) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += '{';
    // Fields beyond the shorter of columns and values are left out.
    for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
        if (i) out_ += ", ";
        out_ += '"';
        out_ += columns_[i].label;
        out_ += "\": ";
        out_ += EncodeValue(columns_[i].kind, values[i]);
    }
    out_ += '}';
}

std::string RowWriter::Finish() {
    out_ += ']';
    // The text is moved out, not copied, so Finish is meant to be called once.
    return std::move(out_);
}

std::string EncodeRows(const db::ResultSet& rows) {
    RowWriter writer(rows.Columns());
    for (const auto& row : rows) writer.Add(row.Values());
    return writer.Finish();
}

}  // namespace sc::json
