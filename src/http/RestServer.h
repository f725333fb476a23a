#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "http/Events.h"
#include "http/HttpTransport.h"
#include "http/Pipeline.h"

namespace sc::http {

// The waiter apps' HTTP server: plain HTTP on every local address, port 8082 by default.
// The console switches it with Start()/Stop(); requests run in parallel on a pool of worker threads.
class RestServer {
public:
    static constexpr int kDefaultPort = 8082;
    static constexpr const char* kDefaultUser = "grembalito";
    static constexpr const char* kDefaultPassword = "grembalito";

    // A server without events answers every addressed request "Event not found..." until it is
    // given a table.
    RestServer();
    explicit RestServer(const EventTable& table);
    ~RestServer();
    RestServer(const RestServer&) = delete;
    RestServer& operator=(const RestServer&) = delete;

    // Binds and starts accepting. Returns "" when listening, otherwise the listener's error text
    // (the server then stays off). Starting a running server does nothing.
    std::string Start();
    // Stops accepting and closes the open connections; waits for requests in progress.
    void Stop();
    bool IsActive() const;

    // The basic-authentication pair every request must carry; takes effect on the next request.
    void SetCredentials(std::string user, std::string password);
    // The events served from the next Start(); the table must outlive the server.
    void SetEvents(const EventTable& table);
    // Where to listen from the next Start(); port 0 takes any free port (tests).
    void SetAddress(std::string host, int port);
    // Deadlines and caps from the next Start().
    void SetLimits(const TransportLimits& limits);
    // The port being listened on (the chosen one when 0 was asked for).
    int Port() const;

private:
    Credentials CurrentCredentials() const;

    mutable std::mutex mutex_;  // guards everything below
    const EventTable* table_;
    Credentials credentials_{kDefaultUser, kDefaultPassword};
    std::string host_ = "0.0.0.0";
    int port_ = kDefaultPort;
    TransportLimits limits_;
    std::unique_ptr<HttpTransport> transport_;
};

// The process's REST server, switched by the main window's "Iniciar" and "Parar"; start-up hands it
// its events.
RestServer& RESTServer();

}  // namespace sc::http
