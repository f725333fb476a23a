/*
 * Wraps an HTTP transport in settings kept under one mutex. Start builds a transport whose handler
 * runs the request pipeline: the event table is fixed when Start runs, while the credentials are
 * read again on each request.
 */
#include "http/RestServer.h"

namespace sc::http {

namespace {
// Lets a server built without a table keep a non-null table_.
const EventTable kNoEvents;
}

RestServer::RestServer() : table_(&kNoEvents) {}

RestServer::RestServer(const EventTable& table) : table_(&table) {}

RestServer::~RestServer() {
    // Stopping here means no transport thread is left running the handler, which captures this.
    Stop();
}

Credentials RestServer::CurrentCredentials() const {
    std::lock_guard lock(mutex_);
    return credentials_;
}

void RestServer::SetCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_ = {std::move(user), std::move(password)};
}

void RestServer::SetEvents(const EventTable& table) {
    std::lock_guard lock(mutex_);
    table_ = &table;
}

void RestServer::SetAddress(std::string host, int port) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
    port_ = port;
}

void RestServer::SetLimits(const TransportLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

int RestServer::Port() const {
    std::lock_guard lock(mutex_);
    // Reports 0 while the server is off.
    return transport_ ? transport_->Port() : 0;
}

bool RestServer::IsActive() const {
    std::lock_guard lock(mutex_);
    return transport_ != nullptr;
}

std::string RestServer::Start() {
    std::lock_guard lock(mutex_);
    if (transport_) return {};
    auto transport = std::make_unique<HttpTransport>(
        [this, table = table_](Request&& request) {
            // The table pointer is copied here, so a later SetEvents only reaches the next Start.
            return HandleRequest(request, CurrentCredentials(), *table);
        },
        CorsHeaders(), limits_);
    std::string error = transport->Listen(host_, port_);
    // A transport that fails to listen is dropped, and the server stays off.
    if (error.empty()) transport_ = std::move(transport);
    return error;
}

void RestServer::Stop() {
    std::unique_ptr<HttpTransport> transport;
    {
        std::lock_guard lock(mutex_);
        // The transport is taken out under the lock but stopped outside it, because stopping waits
        // for requests in progress and each of them calls CurrentCredentials, which needs mutex_.
        transport = std::move(transport_);
    }
    if (transport) transport->Stop();
}

RestServer& RESTServer() {
    static RestServer server;
    return server;
}

}  // namespace sc::http
