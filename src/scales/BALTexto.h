#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/AsciiText.h"
#include "util/Trim.h"

// Text handling shared by every scale model. A reply is an 8-bit byte string read with 1-based
// positions, and every read goes through Texto, so a model cannot reach outside the reply: a position
// past the end gives an empty text or "no character", never a fault.
namespace sc::scales {

inline constexpr char SOH = 1, STX = 2, ETX = 3, ENQ = 5, TAB = 9, LF = 10, CR = 13;
inline constexpr std::string_view sSOH{"\x01", 1}, sSTX{"\x02", 1}, sETX{"\x03", 1}, sENQ{"\x05", 1},
    sTAB{"\t", 1}, sLF{"\n", 1}, sCR{"\r", 1};

class Texto {
public:
    explicit Texto(std::string_view s) : s_(s) {}

    int Len() const { return static_cast<int>(s_.size()); }
    bool Empty() const { return s_.empty(); }
    std::string_view View() const { return s_; }

    // Byte value (0..255) at position p, or -1 when p is outside the text.
    int At(int p) const;
    bool Is(int p, char c) const { return At(p) == static_cast<unsigned char>(c); }

    // n characters from position p: p below 1 counts as 1 (n unchanged), p past the end or n below 0
    // give an empty text, an n that runs past the end stops at the end.
    std::string Copy(int p, int n) const;
    // Everything from position p to the end.
    std::string From(int p) const;

    // Position of the first occurrence of sub at or after position `from`, 0 when none.
    int Pos(std::string_view sub, int from = 1) const;
    int LastPos(std::string_view sub) const;
    // The same, with the letters a-z and A-Z compared without regard to case.
    int PosCI(std::string_view sub, int from = 1) const;
    int LastPosCI(std::string_view sub) const;
    bool Contains(std::string_view sub) const { return Pos(sub) > 0; }

private:
    std::string_view s_;
};

inline std::string Copy(std::string_view s, int p, int n) {
    return Texto(s).Copy(p, n);
}
inline int Pos(std::string_view sub, std::string_view s) {
    return Texto(s).Pos(sub);
}

// Lines ended by CR, LF or CR LF; a last line without its end counts, an empty one after the last end
// does not.
std::vector<std::string> Lines(std::string_view s);
std::string RemoveAll(std::string s, std::string_view what);
bool StartsWithCI(std::string_view s, std::string_view prefix);

// The machine's decimal separator (from the system locale), read once; settable for tests.
char DecimalSeparator();
void SetDecimalSeparator(char sep);

// Replace every "." and "," (or only ".") by the system decimal separator.
std::string ReplacePointComma(std::string s);
std::string ReplacePoint(std::string s);
bool HasSeparator(std::string_view s);

// A decimal number: optional blanks around it, optional sign, digits with at most one system decimal
// separator, optional exponent. Anything else, or a value out of range, gives nothing.
std::optional<double> ReadDecimal(std::string_view f);
// A whole decimal number: optional blanks around it, optional sign, digits (64-bit range).
std::optional<std::int64_t> ReadWhole(std::string_view f);

// Step 2 of the standard conversion on a field whose separators are already replaced: with the system
// separator a decimal number, otherwise a whole number divided by the divisor.
std::optional<double> ReadField(std::string_view f, double divisor);

// Status letters a model accepts when its field is unreadable.
enum Letters : unsigned { kLetterI = 1, kLetterN = 2, kLetterS = 4, kLettersINS = 7, kNoLetters = 0 };

// The weight code of the first character of the trimmed text: I -1, N -2, S -10 (when accepted),
// otherwise `fail`.
double StatusLetter(std::string_view text, unsigned letters, double fail);

// The standard conversion: separators replaced, decimal or whole/divisor, else the status letter of F.
double StandardConversion(std::string_view f, double divisor, double fail, unsigned letters = kLettersINS);

// Log form of bytes, the one the terminal server writes (see util/ControlBytesText.h).
std::string LogForm(std::string_view bytes);

// A weight in its shortest decimal form with the system separator ("1,234" or "1.234", "-1", "0").
std::string WeightText(double w);

}  // namespace sc::scales
