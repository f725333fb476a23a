#pragma once

#include "http/Events.h"

namespace sc {

// The waiter apps' events (DWEvents), one row each; start-up hands the table to the REST server.
const http::EventTable& DWEvents();

}  // namespace sc
