/*
 * Evaluates the expressions embedded in report templates and formats their results. Val carries a
 * database value and converts it to report text, to a number, or back to a database value.
 * FormatFloat and FormatDateTime apply masks to numbers and dates. A recursive-descent Parser
 * turns expression text into a tree of Expr nodes that evaluate against an EvalContext, which
 * holds the datasets with their current rows, the variables, the page counters and the registered
 * functions. TextTemplate splits a text object's source into literal runs and bracketed
 * expressions, parsing each expression once and rendering the whole text on every call.
 */
#include "printing/ReportExpr.h"

#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/AsciiText.h"
#include "util/NumberText.h"

namespace sc::report {
namespace {

// Names and masks are matched without regard to case by comparing their ASCII upper-case forms.
std::string Upper(std::string s) {
    return ToUpperAscii(std::move(s));
}

// Zero-padded date and time field: 5 gives "05", while 123 stays "123" because %02d only sets a
// minimum width.
std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// A number as the templates show it: whole numbers without a fraction, others with up to 15
// significant digits and the decimal comma.
std::string NumberText(double v) {
    // NaN and infinities have no sensible text on a report, so they print as zero.
    if (std::isnan(v) || std::isinf(v)) return "0";
    // Whole values below 1e15 go through long long, so 42.0 prints "42" rather than "42.0"; the
    // bound keeps the cast in range.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    std::string s = FormatGeneral(v, 15);
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// Trims spaces and tabs and accepts either decimal separator, so " 3,5 " gives 3.5; it returns
// false on blank or unparsable text and leaves out untouched in that case.
bool ParseNumber(const std::string& text, double& out) {
    std::string s = text;
    s.erase(0, s.find_first_not_of(" \t"));
    // On an all-blank string the first erase has already emptied s, and npos + 1 wraps to 0, so
    // this erase does nothing.
    s.erase(s.find_last_not_of(" \t") + 1);
    if (s.empty()) return false;
    // Commas become points so that "3,5" and "3.5" both parse.
    std::replace(s.begin(), s.end(), ',', '.');
    const auto n = ParseDouble(s);
    if (n) out = *n;
    return n.has_value();
}

}  // namespace

// ---------------------------------------------------------------- values

Val Val::FromDb(const db::Value& v) {
    // Integers and bools become doubles (true gives 1), a database null stays null, Bytes become
    // text built from their data, and the remaining alternatives are handed to Val as they are.
    return std::visit(
        [](const auto& x) -> Val {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Val();
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return Val(static_cast<double>(x));
            else if constexpr (std::is_same_v<T, double>)
                return Val(x);
            else if constexpr (std::is_same_v<T, bool>)
                return Val(x ? 1.0 : 0.0);
            else if constexpr (std::is_same_v<T, db::Bytes>)
                return Val(x.data);
            else
                return Val(x);
        },
        v.Raw());
}

// Dates print day/month/year with a padded day and month, times print HH:MM:SS, and a timestamp
// joins both with a space; null prints as empty text.
std::string Val::Text() const {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "";
            else if constexpr (std::is_same_v<T, double>)
                return NumberText(x);
            else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, db::Date>)
                return Two(x.day) + "/" + Two(x.month) + "/" + std::to_string(x.year);
            else if constexpr (std::is_same_v<T, db::Time>)
                return Two(x.hour) + ":" + Two(x.minute) + ":" + Two(x.second);
            else
                return Val(x.date).Text() + " " + Val(x.time).Text();
        },
        v_);
}

// Text is read as ParseNumber reads it; unparsable text, null, dates and times all give 0.
double Val::Number() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* s = std::get_if<std::string>(&v_)) {
        double out = 0;
        return ParseNumber(*s, out) ? out : 0.0;
    }
    return 0.0;
}

// Converts back for binding as a statement parameter, preferring integers where the value allows
// it.
db::Value Val::ToDb() const {
    return std::visit(
        [](const auto& x) -> db::Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return db::Value();
            else if constexpr (std::is_same_v<T, double>) {
                // Whole doubles under 9e15 go back as integers, so 3.0 binds as 3; fractional or
                // larger values stay doubles.
                if (x == std::trunc(x) && std::fabs(x) < 9e15) return db::Value(static_cast<long long>(x));
                return db::Value(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Ids arrive as text literals ('42'); integer columns want integers.
                double n = 0;
                // Only text made of a sign and digits qualifies: '42' and '-7' become integers,
                // '007' becomes 7, and '4.2' stays text because '.' is outside the accepted
                // characters.
                if (!x.empty() && x.find_first_not_of("-0123456789") == std::string::npos &&
                    ParseNumber(x, n) && std::fabs(n) < 9e15)
                    return db::Value(static_cast<long long>(n));
                return db::Value(x);
            } else
                return db::Value(x);
        },
        v_);
}

// Doubles each single quote, so O'Neil becomes 'O''Neil', which is the form ParsePrimary reads
// back as one text literal.
std::string QuotedLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// ---------------------------------------------------------------- formatting

std::string FormatFloat(const std::string& mask, double value) {
    // Only the first ';' section is used. Example: for "#,##0.00" and 1234.5, core is "#,##0.00",
    // grouping is on, minInt is 1, and both minFrac and maxFrac are 2. The digits "1234.50" then
    // give "1.234,50".
    const std::string section = mask.substr(0, mask.find(';'));
    const auto first = section.find_first_of("0#.,");
    // A mask without any digit placeholder prints as it stands, and the value is ignored.
    if (first == std::string::npos) return section;
    const auto last = section.find_last_of("0#.,");
    const std::string prefix = section.substr(0, first);
    const std::string suffix = section.substr(last + 1);
    const std::string core = section.substr(first, last - first + 1);
    const auto dp = core.find('.');
    const std::string intMask = core.substr(0, dp);
    const std::string fracMask = dp == std::string::npos ? "" : core.substr(dp + 1);
    // A comma anywhere in the integer part turns on thousands grouping with '.'; its position does
    // not matter.
    const bool grouping = intMask.find(',') != std::string::npos;
    // Every '0' in the integer part counts, including any that follow a '#'.
    const int minInt = static_cast<int>(std::count(intMask.begin(), intMask.end(), '0'));
    const int maxFrac = static_cast<int>(
        std::count_if(fracMask.begin(), fracMask.end(), [](char c) { return c == '0' || c == '#'; }));
    // The minimum is the leading run of zeros in the fraction: "00" gives 2, "0#" gives 1 and "#0"
    // gives 0.
    const int minFrac = static_cast<int>(fracMask.find_first_not_of('0') == std::string::npos
                                             ? std::count(fracMask.begin(), fracMask.end(), '0')
                                             : fracMask.find_first_not_of('0'));
    if (std::isnan(value) || std::isinf(value)) value = 0;
    // A hair toward the larger magnitude so 2.675 stored as 2.67499... still rounds up, as money needs.
    const double magnitude = std::fabs(value) * (1 + 1e-12) + 1e-12;
    // The sign is handled separately below, so only the magnitude is rounded here, to maxFrac
    // places.
    const std::string digits = FormatFixed(magnitude, maxFrac);
    std::string intDigits = digits.substr(0, digits.find('.'));
    // With maxFrac 0 there is no fraction at all.
    std::string fracDigits = maxFrac > 0 ? digits.substr(digits.find('.') + 1) : "";
    while (static_cast<int>(fracDigits.size()) > minFrac && fracDigits.back() == '0') fracDigits.pop_back();
    // With "#.00", the value 0.5 prints ",50", because no '0' requires an integer digit.
    if (intDigits == "0" && minInt == 0) intDigits.clear();
    while (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(0, "0");
    if (grouping) {
        // Separators are inserted from the right every three digits: "1234567" becomes
        // "1.234.567".
        for (int i = static_cast<int>(intDigits.size()) - 3; i > 0; i -= 3) intDigits.insert(i, ".");
    }
    // The zero test uses the rounded digits, so -0.001 with "0.00" prints "0,00" and not "-0,00".
    const bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
    // The minus sign goes before the prefix, not between the prefix and the digits.
    std::string out = (value < 0 && !zero) ? "-" : "";
    out += prefix + intDigits;
    if (!fracDigits.empty()) out += "," + fracDigits;
    return out + suffix;
}

// A date alone leaves the time fields zero, and a time alone leaves the date fields zero; any
// other value, numbers included, returns its plain Text and ignores the mask.
std::string FormatDateTime(const std::string& mask, const Val& value) {
    db::Date d{};
    db::Time t{};
    if (auto* ts = std::get_if<db::Timestamp>(&value.Raw())) {
        d = ts->date;
        t = ts->time;
    } else if (auto* dd = std::get_if<db::Date>(&value.Raw())) {
        d = *dd;
    } else if (auto* tt = std::get_if<db::Time>(&value.Raw())) {
        t = *tt;
    } else {
        return value.Text();
    }
    std::string out;
    // Tokens are matched on an upper-case copy, so "dd/mm/yyyy" works, while the characters that
    // are copied come from the original mask.
    const std::string up = Upper(mask);
    for (std::size_t i = 0; i < mask.size();) {
        const char c = mask[i];
        // Quoted runs are copied without their quotes; an unclosed quote runs to the end of the
        // mask.
        if (c == '\'' || c == '"') {
            const auto close = mask.find(c, i + 1);
            out += mask.substr(i + 1, (close == std::string::npos ? mask.size() : close) - i - 1);
            i = close == std::string::npos ? mask.size() : close + 1;
            continue;
        }
        auto at = [&](const char* tok) { return up.compare(i, std::strlen(tok), tok) == 0; };
        // Longer tokens are tested first so "YYYY" is not read as two "YY". MM is always the month
        // and minutes are NN, so "hh:mm" prints the hour and the month.
        if (at("YYYY"))
            out += std::to_string(d.year), i += 4;
        else if (at("YY"))
            out += Two(d.year % 100), i += 2;
        else if (at("MM"))
            out += Two(d.month), i += 2;
        else if (at("M"))
            out += std::to_string(d.month), i += 1;
        else if (at("DD"))
            out += Two(d.day), i += 2;
        else if (at("D"))
            out += std::to_string(d.day), i += 1;
        else if (at("HH"))
            out += Two(t.hour), i += 2;
        else if (at("H"))
            out += std::to_string(t.hour), i += 1;
        else if (at("NN"))
            out += Two(t.minute), i += 2;
        else if (at("N"))
            out += std::to_string(t.minute), i += 1;
        else if (at("SS"))
            out += Two(t.second), i += 2;
        else if (at("S"))
            out += std::to_string(t.second), i += 1;
        else
            out += c, ++i;
    }
    return out;
}

// ---------------------------------------------------------------- datasets

int DataTable::Find(const std::string& label) const {
    // Column labels are compared without regard to case; the first match wins, and -1 means the
    // column is absent.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (EqualsNoCase(columns[i], label)) return static_cast<int>(i);
    return -1;
}

// Returns null when the context has no dataset list. The pointer is mutable because callers move
// the current row.
DatasetState* EvalContext::FindDataset(const std::string& name) const {
    if (!datasets) return nullptr;
    for (auto& ds : *datasets)
        if (EqualsNoCase(ds.name, name)) return &ds;
    return nullptr;
}

// ---------------------------------------------------------------- expressions

namespace {

// Bounds both expression nesting and chains of variables that refer to other variables; going
// deeper throws ReportError.
constexpr int kMaxDepth = 32;

// A constant. It names no dataset, so aggregates cannot iterate over it.
class Literal : public Expr {
public:
    explicit Literal(Val v) : v_(std::move(v)) {}
    Val Eval(EvalContext&, int) const override { return v_; }
    void Datasets(std::vector<std::string>&) const override {}

private:
    Val v_;
};

class FieldRef : public Expr {
public:
    FieldRef(std::string ds, std::string field) : ds_(std::move(ds)), field_(std::move(field)) {}
    // An unknown dataset or column throws, but a current row past the end (an empty dataset, for
    // instance) yields null and prints nothing.
    Val Eval(EvalContext& ctx, int) const override {
        DatasetState* ds = ctx.FindDataset(ds_);
        if (!ds) throw ReportError("Conjunto de dados desconhecido: " + ds_);
        const int col = ds->rows.Find(field_);
        if (col < 0) throw ReportError("Campo desconhecido: " + ds_ + "." + field_);
        if (ds->current >= ds->rows.rows.size()) return Val();
        return Val::FromDb(ds->rows.rows[ds->current][static_cast<std::size_t>(col)]);
    }
    // Reports its dataset so that Aggregate can tell which rows to walk.
    void Datasets(std::vector<std::string>& out) const override { out.push_back(ds_); }

private:
    std::string ds_, field_;
};

// The built-ins are tested first, so a registered function named FormatFloat, FormatDateTime or
// Now is never reached. Registered functions are looked up by upper-case name, and a null value
// given to the format functions yields null.
Val CallFunction(const std::string& name, const std::vector<Val>& args, EvalContext& ctx) {
    const std::string up = Upper(name);
    if (up == "FORMATFLOAT") {
        if (args.size() != 2) throw ReportError("FormatFloat espera (máscara, valor)");
        if (args[1].IsNull()) return Val();
        return FormatFloat(args[0].Text(), args[1].Number());
    }
    if (up == "FORMATDATETIME") {
        if (args.size() != 2) throw ReportError("FormatDateTime espera (máscara, valor)");
        if (args[1].IsNull()) return Val();
        return FormatDateTime(args[0].Text(), args[1]);
    }
    if (up == "NOW") {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        // Seconds precision; the fourth time field is always zero.
        return Val(db::Timestamp{{d.year(), d.month(), d.day()}, {t.hour(), t.minute(), t.second(), 0}});
    }
    auto it = ctx.functions.find(up);
    if (it == ctx.functions.end()) throw ReportError("Função desconhecida: " + name);
    return it->second(args);
}

// A bare name: a report variable, the page counters, or a function without arguments.
class NameRef : public Expr {
public:
    explicit NameRef(std::string name) : name_(std::move(name)), upper_(Upper(name_)) {}
    Val Eval(EvalContext& ctx, int depth) const override {
        // Variables are keyed by upper-case name, and a variable shadows PAGE, PAGES and any
        // function of the same name.
        auto it = ctx.variables.find(upper_);
        if (it != ctx.variables.end()) {
            // Each reference reparses the variable's stored text one level deeper, so a variable
            // that refers to itself recurses until the depth passes kMaxDepth and then throws.
            if (depth > kMaxDepth) throw ReportError("Referência circular na variável " + name_);
            return ParseExpr(it->second)->Eval(ctx, depth + 1);
        }
        if (upper_ == "PAGE") return Val(static_cast<double>(ctx.page));
        if (upper_ == "PAGES") return Val(static_cast<double>(ctx.pages));
        // A function may be named without parentheses; it is then called with no arguments.
        if (upper_ == "NOW" || ctx.functions.count(upper_)) return CallFunction(name_, {}, ctx);
        // A variable the program did not set (Logomarca without a logo) shows nothing.
        return Val();
    }
    void Datasets(std::vector<std::string>&) const override {}
    const std::string& Name() const { return name_; }

private:
    std::string name_, upper_;
};

class Call : public Expr {
public:
    Call(std::string name, std::vector<ExprPtr> args)
        : name_(std::move(name)), upper_(Upper(name_)), args_(std::move(args)) {}

    Val Eval(EvalContext& ctx, int depth) const override {
        if (depth > kMaxDepth) throw ReportError("Expressão aninhada demais");
        // SUM and COUNT are intercepted before their argument is evaluated, because they must
        // evaluate it once per row.
        if (upper_ == "SUM" || upper_ == "COUNT") return Aggregate(ctx, depth);
        std::vector<Val> values;
        for (const auto& a : args_) values.push_back(a->Eval(ctx, depth + 1));
        return CallFunction(name_, values, ctx);
    }
    void Datasets(std::vector<std::string>& out) const override {
        for (const auto& a : args_) a->Datasets(out);
    }

private:
    // Over the rows of the group being printed, or over the whole dataset elsewhere.
    Val Aggregate(EvalContext& ctx, int depth) const {
        // The first dataset named in the argument tree is the one walked. In SUM(A.x + B.y) only A
        // moves while B stays on its current row. A bare name, as in COUNT(Itens), is taken as the
        // dataset's name.
        if (args_.size() != 1) throw ReportError(name_ + " espera um argumento");
        std::vector<std::string> names;
        args_[0]->Datasets(names);
        if (names.empty())
            if (auto* n = dynamic_cast<const NameRef*>(args_[0].get())) names.push_back(n->Name());
        if (names.empty()) throw ReportError(name_ + " precisa de um campo de um conjunto de dados");
        DatasetState* ds = ctx.FindDataset(names.front());
        if (!ds) throw ReportError("Conjunto de dados desconhecido: " + names.front());
        const std::size_t begin = ds->inGroup ? ds->groupBegin : 0;
        const std::size_t end = ds->inGroup ? ds->groupEnd : ds->rows.rows.size();
        // COUNT never evaluates its argument; it only counts the rows in range.
        if (upper_ == "COUNT") return Val(static_cast<double>(end - begin));
        // The current row is restored afterwards, and also when a row throws, so the band being
        // printed keeps its row.
        const std::size_t saved = ds->current;
        double total = 0;
        for (std::size_t r = begin; r < end; ++r) {
            ds->current = r;
            try {
                total += args_[0]->Eval(ctx, depth + 1).Number();
            } catch (...) {
                ds->current = saved;
                throw;
            }
        }
        ds->current = saved;
        return Val(total);
    }

    std::string name_, upper_;
    std::vector<ExprPtr> args_;
};

class Negate : public Expr {
public:
    explicit Negate(ExprPtr e) : e_(std::move(e)) {}
    // Negation is always numeric, so -'abc' gives -0.
    Val Eval(EvalContext& ctx, int depth) const override { return Val(-e_->Eval(ctx, depth + 1).Number()); }
    void Datasets(std::vector<std::string>& out) const override { e_->Datasets(out); }

private:
    ExprPtr e_;
};

class Binary : public Expr {
public:
    Binary(char op, ExprPtr l, ExprPtr r) : op_(op), l_(std::move(l)), r_(std::move(r)) {}
    Val Eval(EvalContext& ctx, int depth) const override {
        // Both sides are always evaluated, left first, before the operator is applied.
        const Val a = l_->Eval(ctx, depth + 1);
        const Val b = r_->Eval(ctx, depth + 1);
        switch (op_) {
            case '+':
                // '+' concatenates when either side is text or a non-number such as a date:
                // 'Total: ' + 5 gives "Total: 5", and '1' + 2 gives "12". Null counts as 0 or as
                // empty text.
                if (a.IsText() || b.IsText() || (!a.IsNumber() && !a.IsNull()) ||
                    (!b.IsNumber() && !b.IsNull()))
                    return Val(a.Text() + b.Text());
                return Val(a.Number() + b.Number());
            case '-':
                return Val(a.Number() - b.Number());
            case '*':
                return Val(a.Number() * b.Number());
            // The remaining operator is '/'; dividing by zero gives 0 instead of an infinity.
            default: {
                const double d = b.Number();
                return Val(d == 0 ? 0.0 : a.Number() / d);
            }
        }
    }
    void Datasets(std::vector<std::string>& out) const override {
        l_->Datasets(out);
        r_->Datasets(out);
    }

private:
    char op_;
    ExprPtr l_, r_;
};

// Precedence climbs from sum through product and unary to primary. Loops make both binary levels
// left-associative, so 1-2-3 is (1-2)-3.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    ExprPtr Parse() {
        ExprPtr e = ParseSum();
        SkipSpace();
        // The whole text must be consumed; trailing input is an error.
        if (pos_ != s_.size()) Fail("sobra \"" + s_.substr(pos_) + "\"");
        return e;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw ReportError("Erro na expressão \"" + s_ + "\": " + why);
    }
    void SkipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool Accept(char c) {
        // Spaces are skipped before every token test, so spacing is free between tokens.
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    static bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
    std::string Ident() {
        SkipSpace();
        // Double quotes allow names with spaces; there is no escape for '"' inside them.
        if (pos_ < s_.size() && s_[pos_] == '"') {  // "FIELD NAME"
            const auto close = s_.find('"', pos_ + 1);
            if (close == std::string::npos) Fail("falta \"");
            std::string name = s_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return name;
        }
        if (pos_ >= s_.size() || !IdentStart(s_[pos_])) Fail("esperava um nome");
        const auto start = pos_;
        while (pos_ < s_.size() && IdentChar(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }

    ExprPtr ParseSum() {
        ExprPtr e = ParseProduct();
        for (;;) {
            if (Accept('+'))
                e = std::make_shared<Binary>('+', e, ParseProduct());
            else if (Accept('-'))
                e = std::make_shared<Binary>('-', e, ParseProduct());
            else
                return e;
        }
    }
    ExprPtr ParseProduct() {
        ExprPtr e = ParseUnary();
        for (;;) {
            if (Accept('*'))
                e = std::make_shared<Binary>('*', e, ParseUnary());
            else if (Accept('/'))
                e = std::make_shared<Binary>('/', e, ParseUnary());
            else
                return e;
        }
    }
    ExprPtr ParseUnary() {
        // Unary minus binds tighter than '*' and may repeat, as in --x.
        if (Accept('-')) return std::make_shared<Negate>(ParseUnary());
        return ParsePrimary();
    }
    ExprPtr ParsePrimary() {
        SkipSpace();
        if (pos_ >= s_.size()) Fail("expressão incompleta");
        const char c = s_[pos_];
        if (c == '(') {
            ++pos_;
            ExprPtr e = ParseSum();
            if (!Accept(')')) Fail("falta )");
            return e;
        }
        // A doubled quote inside single quotes stands for one quote, matching QuotedLiteral.
        if (c == '\'') {
            std::string text;
            for (++pos_;; ++pos_) {
                if (pos_ >= s_.size()) Fail("texto sem aspa final");
                if (s_[pos_] == '\'') {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        text += '\'';
                        ++pos_;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                text += s_[pos_];
            }
            return std::make_shared<Literal>(Val(text));
        }
        // A number must start with a digit and uses '.' as its decimal point, because ','
        // separates arguments.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            const auto start = pos_;
            while (pos_ < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
                ++pos_;
            double v = 0;
            if (!ParseNumber(s_.substr(start, pos_ - start), v)) Fail("número inválido");
            return std::make_shared<Literal>(Val(v));
        }
        std::string name = Ident();
        // A name followed by '.' is DATASET.FIELD; either part may be double-quoted.
        if (Accept('.')) return std::make_shared<FieldRef>(name, Ident());
        // "f()" yields a call with no arguments.
        if (Accept('(')) {
            std::vector<ExprPtr> args;
            if (!Accept(')')) {
                do args.push_back(ParseSum());
                while (Accept(','));
                if (!Accept(')')) Fail("falta )");
            }
            return std::make_shared<Call>(name, std::move(args));
        }
        return std::make_shared<NameRef>(name);
    }

    // The text is held by reference, so the Parser may only live while the caller's text does, as
    // the temporary in ParseExpr does.
    const std::string& s_;
    std::size_t pos_ = 0;
};

}  // namespace

ExprPtr ParseExpr(const std::string& text) {
    return Parser(text).Parse();
}

// Evaluation starts at depth 0, which gives the full kMaxDepth budget.
Val Evaluate(const ExprPtr& expr, EvalContext& ctx) {
    return expr->Eval(ctx, 0);
}

// ---------------------------------------------------------------- text objects

TextTemplate::TextTemplate(const std::string& source) {
    // "Total: [SUM(I.V)] un" splits into a literal, an expression and another literal; consecutive
    // plain characters collect into one literal.
    std::string literal;
    for (std::size_t i = 0; i < source.size();) {
        if (source[i] != '[') {
            literal += source[i++];
            continue;
        }
        // The matching bracket, skipping quoted texts and nested brackets.
        std::size_t j = i + 1;
        // Nested brackets are counted, and single quotes toggle quoting so that a ']' inside a
        // text literal does not close the expression.
        int depth = 1;
        bool quoted = false;
        for (; j < source.size(); ++j) {
            const char c = source[j];
            if (c == '\'')
                quoted = !quoted;
            else if (!quoted && c == '[')
                ++depth;
            else if (!quoted && c == ']' && --depth == 0)
                break;
        }
        // An unclosed '[' throws, while a stray ']' outside brackets is kept as literal text.
        if (j >= source.size()) throw ReportError("Expressão sem ']' no texto \"" + source + "\"");
        // Empty literal runs are not stored, for example between two adjacent expressions.
        if (!literal.empty()) parts_.push_back({std::move(literal), nullptr});
        literal.clear();
        // Each expression is parsed once here and evaluated on every Render.
        parts_.push_back({{}, ParseExpr(source.substr(i + 1, j - i - 1))});
        i = j + 1;
    }
    if (!literal.empty()) parts_.push_back({std::move(literal), nullptr});
}

// For callers that do not need the emptiness flag.
std::string TextTemplate::Render(EvalContext& ctx) const {
    bool unused = false;
    return Render(ctx, unused);
}

std::string TextTemplate::Render(EvalContext& ctx, bool& expressionsEmpty) const {
    std::string out;
    bool any = false, allEmpty = true;
    for (const auto& p : parts_) {
        if (!p.expr) {
            out += p.literal;
            continue;
        }
        const std::string value = Evaluate(p.expr, ctx).Text();
        any = true;
        allEmpty = allEmpty && value.empty();
        out += value;
    }
    // True when every expression rendered empty, whatever the literals hold: "Fone: [Fone]" with
    // an empty Fone gives "Fone: " and true. Without expressions, it is true only for empty text.
    expressionsEmpty = any ? allEmpty : out.empty();
    return out;
}

}  // namespace sc::report
