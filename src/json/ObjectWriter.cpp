#include "json/ObjectWriter.h"

namespace sc::json {

JsonObject& JsonObject::Add(std::string name, std::string value) {
    members_.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string JsonObject::ToString() const {
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        out +=
            '"' + EscapeObjectText(members_[i].first) + "\":\"" + EscapeObjectText(members_[i].second) + '"';
    }
    out += '}';
    return out;
}

std::string EscapeObjectText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Retorno(std::string value) {
    return JsonObject().Add("retorno", std::move(value)).ToString();
}

}  // namespace sc::json
