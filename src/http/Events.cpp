/*
 * Finds an event's row in its table by name, letter case ignored, scanning rows in order.
 */
#include "http/Events.h"

#include "util/AsciiText.h"

namespace sc::http {

const EventDef* FindEvent(const EventTable& table, std::string_view name) {
    // The first match wins, so a later row with a duplicate name is never returned.
    for (const auto& row : table)
        if (EqualsNoCase(row.name, name)) return &row;
    return nullptr;
}

}  // namespace sc::http
