#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sc::json {

// The retorno reply's object: members in the order added, a name may repeat, written compact:
// {"retorno":"OK"} and {} when empty.
class JsonObject {
public:
    JsonObject& Add(std::string name, std::string value);
    bool Empty() const { return members_.empty(); }
    std::string ToString() const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// The object writer's escaping: only \b \t \n \f \r \" \/ \\; everything else goes out unchanged.
std::string EscapeObjectText(std::string_view text);

// {"retorno":value}, the most common reply of all.
std::string Retorno(std::string value);

}  // namespace sc::json
