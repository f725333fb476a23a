#include "support/EventServer.h"

#include <stdexcept>

namespace sc::test {

EventServer::EventServer() {
    server_.SetAddress("127.0.0.1", 0);
    const std::string error = server_.Start();
    if (!error.empty()) throw std::runtime_error(error);
}

EventServer::~EventServer() {
    server_.Stop();
}

}  // namespace sc::test
