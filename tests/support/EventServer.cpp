#include "support/EventServer.h"

#include <stdexcept>

#include "orders/DWEvents.h"

namespace sc::test {

EventServer::EventServer() : server_(DWEvents()) {
    server_.SetAddress("127.0.0.1", 0);
    const std::string error = server_.Start();
    if (!error.empty()) throw std::runtime_error(error);
}

EventServer::~EventServer() {
    server_.Stop();
}

}  // namespace sc::test
