#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Params.h"

namespace sc::http {

// jmPureJSON: the handler's text is the body; jmWrapped: {"PARAMS":[...], "RESULT":[text]}.
enum class ReplyMode { PureJSON, Wrapped };

// A declared parameter: when a request leaves it out it reads as empty text instead of failing.
struct ParamDecl {
    std::string_view name;
    Direction direction = Direction::In;
    ParamType type = ParamType::Text;
    bool encoded = false;
};

// A handler answers one request from its parameters with the reply text; an exception it lets out
// becomes a 500 reply carrying the bare message. The event tables live with the code they call.
using Handler = std::function<std::string(const Params&)>;

struct EventDef {
    std::string_view name;
    std::vector<ParamDecl> params;
    Handler handler;
    ReplyMode mode = ReplyMode::PureJSON;
};

using EventTable = std::vector<EventDef>;

// The row whose name matches, letter case ignored; nullptr when none does.
const EventDef* FindEvent(const EventTable& table, std::string_view name);

}  // namespace sc::http
