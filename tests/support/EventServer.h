#pragma once

#include <string>

#include "http/RestServer.h"
#include "support/HttpClient.h"

namespace sc::test {

// The real event table served on an ephemeral port of 127.0.0.1, for tests of the events over HTTP.
// Point the settings at a TestDatabase (UseInSettings) before sending requests.
class EventServer {
public:
    EventServer();
    ~EventServer();

    int Port() const { return server_.Port(); }
    HttpReply Get(const std::string& target) { return HttpClient(Port()).Get(target); }
    HttpReply PostForm(const std::string& target, const std::string& body) {
        return HttpClient(Port()).PostForm(target, body);
    }

private:
    http::RestServer server_;
};

}  // namespace sc::test
