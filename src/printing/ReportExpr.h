#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "db/Connection.h"

namespace sc::report {

// Every failure of the report engine: a bad template, an expression it cannot evaluate, a dataset
// whose query fails. what() is the text the operator sees in the warning box.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value inside the report's expressions.
class Val {
public:
    using Storage = std::variant<std::monostate, double, std::string, db::Date, db::Time, db::Timestamp>;

    Val() = default;
    Val(double v) : v_(v) {}
    Val(std::string v) : v_(std::move(v)) {}
    Val(const char* v) : v_(std::string(v)) {}
    Val(db::Date v) : v_(v) {}
    Val(db::Time v) : v_(v) {}
    Val(db::Timestamp v) : v_(v) {}
    static Val FromDb(const db::Value& v);

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsNumber() const { return std::holds_alternative<double>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    const Storage& Raw() const { return v_; }

    // The text a text object shows: numbers with the Brazilian decimal comma and no grouping,
    // dates as dd/mm/yyyy, times as hh:nn:ss, nothing for null.
    std::string Text() const;
    // Numbers as they are; text that reads as a number (either decimal mark) as that number; else 0.
    double Number() const;
    // A value a statement parameter receives: whole numbers as integers, other numbers as doubles.
    db::Value ToDb() const;

private:
    Storage v_;
};

// Number masks: text before and after the digits is kept; "0" is a digit always written, "#" one written only
// when needed; "," anywhere in the whole part groups thousands; "." starts the decimals. Only the first
// ";"-separated section is used. The output takes the Brazilian separators ("#,##0.00" gives 1.234,50).
std::string FormatFloat(const std::string& mask, double value);
// Tokens dd d mm m yyyy yy hh h nn n ss s; text in quotes is copied; anything else is copied as is.
std::string FormatDateTime(const std::string& mask, const Val& value);

// The rows a dataset's query returned.
struct DataTable {
    std::vector<std::string> columns;  // labels as the engine reports them
    std::vector<std::vector<db::Value>> rows;
    int Find(const std::string& label) const;  // letter case ignored; -1 when absent
};

// Runs a dataset's statement with its parameters (the report variables it names).
using DataProvider = std::function<DataTable(const std::string& sql, const db::Params& params)>;

// An opened dataset and where the report stands in it.
struct DatasetState {
    std::string name;
    DataTable rows;
    std::size_t current = 0;
    // Rows of the group being printed: [groupBegin, groupEnd) while a group band is printed.
    bool inGroup = false;
    std::size_t groupBegin = 0, groupEnd = 0;
};

using ReportFunction = std::function<Val(const std::vector<Val>& args)>;

// What an expression can see while the report is prepared.
class EvalContext {
public:
    // Report variables hold expressions (text values arrive as quoted literals).
    std::map<std::string, std::string> variables;     // upper-cased names
    std::map<std::string, ReportFunction> functions;  // upper-cased names
    std::vector<DatasetState>* datasets = nullptr;
    int page = 0, pages = 0;

    DatasetState* FindDataset(const std::string& name) const;
};

// A parsed expression.
class Expr {
public:
    virtual ~Expr() = default;
    virtual Val Eval(EvalContext& ctx, int depth) const = 0;
    // Datasets whose fields the expression reads (aggregates use the first).
    virtual void Datasets(std::vector<std::string>& out) const = 0;
};
using ExprPtr = std::shared_ptr<const Expr>;

ExprPtr ParseExpr(const std::string& text);  // throws ReportError
Val Evaluate(const ExprPtr& expr, EvalContext& ctx);

// The text of a text object: literal parts and [expression] parts.
class TextTemplate {
public:
    TextTemplate() = default;
    explicit TextTemplate(const std::string& source);  // throws ReportError
    std::string Render(EvalContext& ctx) const;
    // Also tells whether the text has expressions and every one of them came out empty.
    std::string Render(EvalContext& ctx, bool& expressionsEmpty) const;

private:
    struct Part {
        std::string literal;
        ExprPtr expr;
    };
    std::vector<Part> parts_;
};

// Quotes a text as an expression literal: O'Neil gives 'O''Neil'.
std::string QuotedLiteral(const std::string& text);

}  // namespace sc::report
