/*
 * Holds process-wide helpers: the current ParametrosSistema, swapped whole under a mutex so
 * readers keep the snapshot they took. It also formats document numbers and phone masks, writes
 * amounts out in Portuguese words and reads Conf.ini. valorPorExtenso splits an amount into reais
 * and centavos, and Extenso names the integer part in groups of three digits.
 */
#include "core/TGlobal.h"

#include <QPrinterInfo>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/AppPaths.h"
#include "core/IniFile.h"

namespace sc {
namespace {

const char* const kUnidades[] = {
    "",    "UM",   "DOIS", "TRÊS",  "QUATRO",   "CINCO",  "SEIS",      "SETE",      "OITO",    "NOVE",
    "DEZ", "ONZE", "DOZE", "TREZE", "QUATORZE", "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "dezenove"};
const char* const kCentenas[] = {"",           "CENTO",      "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
                                 "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
const char* const kDezenas[] = {"",          "",         "VINTE",   "TRINTA",  "QUARENTA",
                                "CINQUENTA", "SESSENTA", "SETENTA", "OITENTA", "NOVENTA"};
const char* const kEscalaSingular[] = {"", "MIL", "MILHÃO", "BILHÃO", "TRILHÃO"};
const char* const kEscalaPlural[] = {"", "MIL", "MILHÕES", "BILHÕES", "TRILHÕES"};

// Words of 1..99: tens " e " units.
void Dezenas(int r, std::vector<std::string>& words) {
    if (r >= 20) {
        words.emplace_back(kDezenas[r / 10]);
        if (r % 10 != 0) words.emplace_back(kUnidades[r % 10]);
    } else if (r > 0) {
        words.emplace_back(kUnidades[r]);
    }
}

std::string Juntar(const std::vector<std::string>& words) {
    std::string text;
    // Every pair of words is joined with " e ": 123 gives "CENTO e VINTE e TRÊS".
    for (const auto& w : words) text += (text.empty() ? "" : " e ") + w;
    return text;
}

std::string Extenso(std::int64_t inteiro, int centavos) {
    const std::string digits = std::to_string(inteiro);
    std::string texto;
    bool singular = false, plural = false;
    int k = 0;
    // Walks the digits from the right three at a time; k is the group's scale: 0 for units, 1 for
    // thousands, 2 for millions.
    for (int end = static_cast<int>(digits.size()); end > 0; end -= 3, ++k) {
        const int start = std::max(0, end - 3);
        const int n = std::stoi(digits.substr(start, end - start));
        if (n != 0) {
            std::string w;
            if (n == 100) {
                w = "CEM";
            } else {
                std::vector<std::string> words;
                if (n / 100 != 0) words.emplace_back(kCentenas[n / 100]);
                Dezenas(n % 100, words);
                w = Juntar(words);
            }
            // A group of exactly one takes the singular scale word ("UM MILHÃO"); any other group
            // above the units takes the plural.
            if (n == 1) {
                if (k == 0)
                    singular = true;
                else
                    w += std::string(" ") + kEscalaSingular[k];
            } else if (k > 0) {
                w += std::string(" ") + kEscalaPlural[k];
            }
            texto = texto.empty() ? w : w + ", " + texto;
        }
        // A nonzero units or thousands group makes the currency plural, and only amounts whose
        // lower six digits are all zero get "DE REAIS": 1000000 gives "UM MILHÃO DE REAIS", and 2
        // gives "DOIS REAIS".
        if (k <= 1 && !texto.empty()) plural = true;
    }
    if (!texto.empty()) texto += singular ? " REAL" : plural ? " REAIS" : " DE REAIS";
    if (centavos != 0) {
        if (!texto.empty()) texto += " e ";
        if (centavos == 1) {
            texto += "UM CENTAVO";
        } else {
            std::vector<std::string> words;
            Dezenas(centavos, words);
            texto += Juntar(words) + " CENTAVOS";
        }
    }
    return texto;
}

std::string Digitos(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

std::string Ajustar(std::string d, std::size_t size) {
    // Short inputs are padded with leading zeros and long ones keep their first digits: "123" at
    // 11 gives "00000000123".
    if (d.size() < size) return std::string(size - d.size(), '0') + d;
    return d.substr(0, size);
}

// Lays the digits into a mask in which '9' stands for one digit.
std::string Mascara(const std::string& d, const char* mask) {
    std::string out;
    std::size_t i = 0;
    // The caller must supply at least as many digits as the mask has 9s; Ajustar gives 11, 14 and
    // 8 for the masks used here.
    for (const char* m = mask; *m; ++m) out += (*m == '9') ? d[i++] : *m;
    return out;
}

std::size_t CodePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

TGlobal::TGlobal() : parametros_(std::make_shared<ParametrosSistema>()) {}

TGlobal& TGlobal::GetInstance() {
    // Never freed: HTTP workers may still print while the process ends.
    static TGlobal* instance = new TGlobal();
    return *instance;
}

std::shared_ptr<const ParametrosSistema> TGlobal::Parametros() const {
    std::lock_guard lock(mutex_);
    return parametros_;
}

void TGlobal::Publicar(std::shared_ptr<const ParametrosSistema> parametros) {
    std::lock_guard lock(mutex_);
    parametros_ = std::move(parametros);
}

std::string TGlobal::FormatarCampo(const std::string& TipoCampo, const std::string& ValorCampo) {
    if (ValorCampo.empty()) return {};
    std::string d = Digitos(ValorCampo);
    // A value without a single digit has no number to show.
    if (d.empty()) return {};
    if (TipoCampo == "CPF") return Mascara(Ajustar(d, 11), "999.999.999-99");
    if (TipoCampo == "CNPJ") return Mascara(Ajustar(d, 14), "99.999.999/9999-99");
    if (TipoCampo == "CEP") {
        if (d.size() < 5) d = Ajustar(d, 5);
        // Five digits or fewer get "000" appended, so "1310" becomes "01310", then "01310000",
        // shown as "01310-000". Six or seven digits are padded on the left to eight, and more are
        // cut to eight.
        d = d.size() == 5 ? d + "000" : Ajustar(d, 8);
        return Mascara(d, "99999-999");
    }
    return ValorCampo;
}

std::string TGlobal::RetornarNomeImpressoraPadrao() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

std::unique_ptr<JpegImage> TGlobal::RetornarLogoEmpresa() const {
    const auto parametros = Parametros();
    if (!parametros->EmpLogo) return nullptr;
    // The logo comes from one snapshot of the parameters; bytes that are not JPEG make Decode
    // throw std::runtime_error.
    return std::make_unique<JpegImage>(JpegImage::Decode(*parametros->EmpLogo));
}

std::string TGlobal::valorPorExtenso(double Vlr) {
    if (Vlr == 0) return "zero";
    // Words for amounts from 0 up; a negative amount is told as such.
    if (Vlr < 0) return "MENOS " + valorPorExtenso(-Vlr);
    // Written as a negated comparison, so NaN and infinity also take this branch.
    if (!(Vlr < 1e15)) return "Erro: valor superior a 999 trilhões.";
    auto inteiro = static_cast<std::int64_t>(std::trunc(Vlr));
    // For 2.5, inteiro is 2 and centavos is 50, giving "DOIS REAIS e CINQUENTA CENTAVOS". An
    // amount under half a cent gives 0 and 0, and so an empty text.
    auto centavos = static_cast<int>(std::nearbyint((Vlr - static_cast<double>(inteiro)) * 100));
    // A fraction that rounds to 100 cents is one more real.
    if (centavos >= 100) {
        ++inteiro;
        centavos -= 100;
        if (inteiro >= 1000000000000000LL) return "Erro: valor superior a 999 trilhões.";
    }
    return Extenso(inteiro, centavos);
}

std::string TGlobal::RetornarMascaraTelefone(const std::string& vTelefone) {
    // The mask is chosen by the length counted in code points, not bytes; any other length gives
    // an empty mask.
    switch (CodePoints(vTelefone)) {
        case 8:
            return "9999-9999;0;_";
        case 9:
            return "99999-9999;0;_";
        case 10:
            return "(99)9999-9999;0;_";
        case 11:
            return "(99)99999-9999;0;_";
        case 12:
            return "+99(99)9999-9999;0;_";
        case 13:
            return "+99(99)99999-9999;0;_";
        default:
            return {};
    }
}

std::string TGlobal::RetornarSerieCaixaArqIni() {
    // Conf.ini is found in the executable's folder in any letter case; a missing file or key gives
    // an empty text, and a file that cannot be read throws.
    return IniFile::Load(IniFile::Locate(ExecutableDir(), "Conf.INI")).ReadString("PDV", "SERIE");
}

std::string TGlobal::RetornarCaixaArqIni() {
    return {};
}

}  // namespace sc
