#include "http/Events.h"

namespace sc::http {

const EventDef* FindEvent(const EventTable& table, std::string_view name) {
    for (const auto& row : table) {
        if (row.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i) {
            char a = row.name[i], b = name[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return &row;
    }
    return nullptr;
}

}  // namespace sc::http
