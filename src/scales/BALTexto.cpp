/*
 * Implements the 1-based, bounds-checked reads of Texto and the number conversion that the model
 * parsers share. Searches compare byte by byte, with case folding only for ASCII letters. The
 * decimal separator is read once from the system locale into an atomic. That separator both
 * normalizes fields before parsing and formats weights for the log. StandardConversion chains
 * three steps: it replaces the separators, reads the field as a decimal or as a whole number
 * divided by the divisor, and otherwise falls back to a status letter.
 */
#include "scales/BALTexto.h"

#include <QLocale>
#include <atomic>
#include <charconv>
#include <cmath>

#include "util/ControlBytesText.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc::scales {

namespace {

char Lower(char c) {
    // Only A-Z are folded; bytes above 127 always compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Callers must ensure that i + sub.size() fits in s; Find, FindLast and StartsWithCI check this
// before calling.
bool EqualAt(std::string_view s, size_t i, std::string_view sub, bool ci) {
    for (size_t k = 0; k < sub.size(); ++k) {
        const char a = s[i + k], b = sub[k];
        if (ci ? Lower(a) != Lower(b) : a != b) return false;
    }
    return true;
}

int Find(std::string_view s, std::string_view sub, int from, bool ci) {
    // An empty needle counts as not found (0), not as a match at position 1.
    if (sub.empty() || sub.size() > s.size()) return 0;
    // A `from` below 1 searches from the start, and the match is returned 1-based: STX in
    // "ab\x02cd" gives 3.
    const size_t start = from < 1 ? 0 : static_cast<size_t>(from - 1);
    for (size_t i = start; i + sub.size() <= s.size(); ++i)
        if (EqualAt(s, i, sub, ci)) return static_cast<int>(i + 1);
    return 0;
}

int FindLast(std::string_view s, std::string_view sub, bool ci) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    // The index counts down from s.size() - sub.size() to 0; the decrement in the condition avoids
    // an unsigned wrap. With s of 5 and sub of 2, the first i checked is 3.
    for (size_t i = s.size() - sub.size() + 1; i-- > 0;)
        if (EqualAt(s, i, sub, ci)) return static_cast<int>(i + 1);
    return 0;
}

char SystemSeparator() {
    const QString point = QLocale::system().decimalPoint();
    // A multi-character or non-ASCII locale decimal point falls back to '.', because replies are
    // single bytes.
    if (point.size() == 1 && point.at(0).unicode() < 128) return static_cast<char>(point.at(0).unicode());
    return '.';
}

std::atomic<char>& Separator() {
    // A function-local static is initialized once and is thread-safe; the atomic lets
    // SetDecimalSeparator change it while other threads read it.
    static std::atomic<char> sep{SystemSeparator()};
    return sep;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int Texto::At(int p) const {
    if (p < 1 || p > Len()) return -1;
    // The byte is read as unsigned, so the -1 for out of range never collides with a byte value.
    return static_cast<unsigned char>(s_[static_cast<size_t>(p - 1)]);
}

std::string Texto::Copy(int p, int n) const {
    if (p < 1) p = 1;
    // In "ABCDE", Copy(4, 5) gives "DE", Copy(0, 2) gives "AB" and Copy(6, 1) gives "".
    if (n <= 0 || p > Len()) return {};
    const size_t start = static_cast<size_t>(p - 1);
    return std::string(s_.substr(start, std::min(static_cast<size_t>(n), s_.size() - start)));
}

std::string Texto::From(int p) const {
    if (p < 1) p = 1;
    if (p > Len()) return {};
    return std::string(s_.substr(static_cast<size_t>(p - 1)));
}

int Texto::Pos(std::string_view sub, int from) const {
    return Find(s_, sub, from, false);
}
int Texto::LastPos(std::string_view sub) const {
    return FindLast(s_, sub, false);
}
int Texto::PosCI(std::string_view sub, int from) const {
    return Find(s_, sub, from, true);
}
int Texto::LastPosCI(std::string_view sub) const {
    return FindLast(s_, sub, true);
}

std::vector<std::string> Lines(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
        out.emplace_back(s.substr(i, j - i));
        // A CR LF is consumed as one line end, so "a\r\rb" gives "a", "" and "b", while "a\r\n"
        // gives just "a".
        if (j < s.size()) j += (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ? 2 : 1;
        i = j;
    }
    return out;
}

std::string RemoveAll(std::string s, std::string_view what) {
    if (what.empty()) return s;
    // The search resumes where text was removed and does not rescan earlier text: removing "ab"
    // from "aabb" leaves "ab".
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i)) s.erase(i, what.size());
    return s;
}

bool StartsWithCI(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualAt(s, 0, prefix, true);
}

char DecimalSeparator() {
    return Separator().load();
}
void SetDecimalSeparator(char sep) {
    Separator().store(sep);
}

std::string ReplacePointComma(std::string s) {
    const char sep = DecimalSeparator();
    for (char& c : s)
        if (c == '.' || c == ',') c = sep;
    return s;
}

std::string ReplacePoint(std::string s) {
    const char sep = DecimalSeparator();
    for (char& c : s)
        if (c == '.') c = sep;
    return s;
}

bool HasSeparator(std::string_view s) {
    return s.find(DecimalSeparator()) != std::string_view::npos;
}

std::optional<double> ReadDecimal(std::string_view f) {
    const char sep = DecimalSeparator();
    const auto value = ParseDecimal(Trim(f, IsSpace), std::string_view(&sep, 1), true);
    if (!value) return std::nullopt;
    // -0.0 compares equal to 0, so a negative zero becomes +0.
    return *value == 0 ? 0.0 : *value;  // no "-0" weights
}

std::optional<std::int64_t> ReadWhole(std::string_view f) {
    f = Trim(f, IsSpace);
    // A leading '+' is dropped here because from_chars rejects it; a lone '-' has no digits.
    if (!f.empty() && f.front() == '+') f.remove_prefix(1);
    if (f.empty() || (f.size() == 1 && f[0] == '-')) return std::nullopt;
    // The digit check rejects inner blanks, separators and letters; from_chars still reports
    // values beyond 64 bits, which give nothing.
    for (size_t i = (f[0] == '-') ? 1 : 0; i < f.size(); ++i)
        if (!IsDigit(f[i])) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
    if (ec != std::errc() || end != f.data() + f.size()) return std::nullopt;
    return value;
}

std::optional<double> ReadField(std::string_view f, double divisor) {
    // A separator means decimal text, and the divisor is ignored: "1,5" with separator ',' is 1.5
    // whatever the divisor.
    if (HasSeparator(f)) return ReadDecimal(f);
    const auto whole = ReadWhole(f);
    if (!whole) return std::nullopt;
    // With divisor 1000, "001234" gives 1.234 and "-50" gives -0.05.
    const double w = static_cast<double>(*whole) / divisor;
    return w == 0 ? 0.0 : w;
}

double StatusLetter(std::string_view text, unsigned letters, double fail) {
    // The letter comes from the original field after trimming, so leading control bytes and blanks
    // do not hide it.
    const std::string t = TrimControlAndSpace(text);
    if (t.empty()) return fail;
    switch (t.front()) {
        case 'I':
            // Each letter counts only when its bit is set in `letters`; otherwise the result is
            // `fail`.
            return (letters & kLetterI) ? -1 : fail;
        case 'N':
            return (letters & kLetterN) ? -2 : fail;
        case 'S':
            return (letters & kLetterS) ? -10 : fail;
        default:
            return fail;
    }
}

double StandardConversion(std::string_view f, double divisor, double fail, unsigned letters) {
    // With separator ',', "12.5" becomes "12,5" and reads as 12.5, "01250" with divisor 1000 gives
    // 1.25, and "I" gives -1 under the default letters.
    if (const auto w = ReadField(ReplacePointComma(std::string(f)), divisor)) return *w;
    return StatusLetter(f, letters, fail);
}

std::string LogForm(std::string_view bytes) {
    return BytesToLogForm(bytes);
}

std::string WeightText(double w) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, w);
    // to_chars gives the shortest text that reads back as the same double; if it reports an error
    // the text is "0".
    std::string s = (ec == std::errc()) ? std::string(buf, end) : std::string("0");
    for (char& c : s)
        if (c == '.') c = DecimalSeparator();
    return s;
}

}  // namespace sc::scales
