#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sc::db {

// Where to connect. Host empty: the database file through the embedded engine (local access);
// host given: TCP to that host, and to the port when one is given.
struct ConnectionParams {
    std::string database;
    std::string user;
    std::string password;
    std::string host;
    std::string port;

    auto operator<=>(const ConnectionParams&) const = default;
};

// What a column holds, as the JSON row encoder needs to know it.
enum class ColumnKind {
    Integer,  // SMALLINT, INTEGER, BIGINT
    Float,    // FLOAT, DOUBLE PRECISION
    Decimal,  // NUMERIC/DECIMAL with a scale (value held as double; Column::scale tells the scale)
    Boolean,
    Date,
    Time,
    Timestamp,
    Text,      // CHAR, VARCHAR
    TextBlob,  // BLOB SUB_TYPE TEXT
    Binary,    // BLOB SUB_TYPE BINARY, CHAR/VARCHAR in OCTETS
    Other,
};

struct Date {
    int year = 1899, month = 12, day = 30;
    auto operator<=>(const Date&) const = default;
};
struct Time {
    int hour = 0, minute = 0, second = 0, fraction = 0;  // fraction in 1/10000 s, as Firebird keeps it
    auto operator<=>(const Time&) const = default;
};
struct Timestamp {
    Date date;
    Time time;
    auto operator<=>(const Timestamp&) const = default;
};

// Raw bytes of a binary blob or an OCTETS column.
struct Bytes {
    std::string data;
    auto operator<=>(const Bytes&) const = default;
};

// A column value or a statement parameter. Text is UTF-8. Reading a NULL through the As* helpers
// gives the empty value of that type ("" / 0 / false), as the back-office code expects.
class Value {
public:
    using Storage =
        std::variant<std::monostate, std::int64_t, double, bool, Date, Time, Timestamp, std::string, Bytes>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(double v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(Date v) : v_(v) {}
    Value(Time v) : v_(v) {}
    Value(Timestamp v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    const Storage& Raw() const { return v_; }

    std::string AsString() const;  // numbers in plain C-locale text; dates as "yyyy-mm-dd", etc.
    std::int64_t AsInt() const;    // text that is not a whole number throws DbError
    double AsDouble() const;
    bool AsBool() const;

    bool operator==(const Value&) const = default;

private:
    Storage v_;
};

struct Column {
    std::string label;     // as the engine reports it (an unquoted alias arrives upper-cased)
    std::string field;     // the underlying column name, when there is one
    std::string relation;  // the underlying table name, when there is one
    ColumnKind kind = ColumnKind::Other;
    int scale = 0;  // digits after the point for Decimal
};

enum class ErrorKind { RecordLocked, UniqueKeyViolated, Other };

// Every database failure. what() is the engine's own message text.
class DbError : public std::runtime_error {
public:
    DbError(const std::string& message, ErrorKind kind = ErrorKind::Other, std::string constraint = {},
            std::int64_t code = 0)
        : std::runtime_error(message), kind_(kind), constraint_(std::move(constraint)), code_(code) {}

    ErrorKind Kind() const { return kind_; }
    // The violated constraint's name, for UniqueKeyViolated.
    const std::string& Constraint() const { return constraint_; }
    // The engine's first error code (isc_*), 0 when none.
    std::int64_t Code() const { return code_; }

private:
    ErrorKind kind_;
    std::string constraint_;
    std::int64_t code_;
};

}  // namespace sc::db
