/*
 * Builds flat objects of string members, in the order they were added, and writes names and values
 * through rule B from Text.
 */
#include "json/ObjectWriter.h"

#include "json/Text.h"

namespace sc::json {

JsonObject& JsonObject::Add(std::string name, std::string value) {
    members_.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string JsonObject::ToString() const {
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        // Every value is written as a JSON string, numbers included.
        out +=
            '"' + EscapeObjectText(members_[i].first) + "\":\"" + EscapeObjectText(members_[i].second) + '"';
    }
    out += '}';
    return out;
}

// The object writer's eight escapes are rule B's.
std::string EscapeObjectText(std::string_view text) { return EscapeRuleB(text); }

std::string Retorno(std::string value) {
    return JsonObject().Add("retorno", std::move(value)).ToString();
}

}  // namespace sc::json
