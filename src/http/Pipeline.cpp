#include "http/Pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "http/Tentativas.h"
#include "http/WorkerLoan.h"
#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc::http {

namespace {

// Slots per counted core, with the core count raised to at least four: a 2-core host gets 8
// handler slots and a 16-core host gets 32.
constexpr unsigned kGateSlotsPerCore = 2;

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Collects six bits per character and emits a byte whenever eight are held. For QQ==, the two Q
// values (16 and 16) give buffer 1040; shifted right by 4 that is 65, so the result is A. Decoding
// stops at the first =, and any character outside the alphabet yields an empty string.
std::string DecodeBase64(std::string_view text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return {};
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// Compares without stopping at the first difference, so the reply time tells nothing of the secret.
bool SameSecret(std::string_view given, std::string_view expected) {
    // Starting from the size difference makes a correct prefix fail. The shorter side is compared
    // as zero bytes past its end.
    std::size_t diff = given.size() ^ expected.size();
    const std::size_t n = std::max(given.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<std::size_t>(a ^ b);
    }
    return diff == 0;
}

bool Authorized(std::string_view header, const Credentials& credentials, const std::string& peer) {
    std::string user, password;
    header = Trim(header, IsControlOrSpace);
    // Only a Basic header is read; any other scheme leaves user and password empty. The user is
    // whatever precedes the first colon, and with no colon the password stays empty.
    if (StartsNoCase(header, "Basic ")) {
        const std::string pair = DecodeBase64(Trim(header.substr(6), IsControlOrSpace));
        const auto colon = pair.find(':');
        user = pair.substr(0, colon);
        if (colon != std::string::npos) password = pair.substr(colon + 1);
    }
    auto check = [&] {
        const bool userOk = SameSecret(user, credentials.user);
        const bool passwordOk = SameSecret(password, credentials.password);
        // Bitwise & keeps both comparisons running even when the user is already wrong.
        return userOk & passwordOk;
    };
    // A request without credentials (a browser's first try, a preflight) guesses nothing.
    if (header.empty()) return check();
    bool right = false;
    // Tentar receives the comparison as a callback. right stays false unless Tentar runs it, and a
    // truthy result from Tentar refuses even correct credentials.
    const auto wait = TentativasDaSenha().Tentar(peer, user, [&] { return right = check(); });
    return !wait && right;
}

Reply Unauthorized() {
    Reply r;
    r.status = 401;
    r.contentType = "text/html; charset=utf-8";
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Provide Authentication\"");
    r.body = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";
    return r;
}

Reply StatusPage() {
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    r.body =
        "<html><head><title>Servidor Comanda</title></head>"
        "<body><h1>Servidor Comanda</h1><p>Server Status - Online</p></body></html>";
    return r;
}

Reply Json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.contentType = kJsonContentType;
    r.headers.emplace_back("Content-Encoding", "utf-8");
    r.body = std::move(body);
    return r;
}

enum class Method { Get, Post, Put, Delete, Patch, Other };

// Matches by prefix in any letter case. Any method beginning with DELE or PATC counts as DELETE or
// PATCH.
Method ClassOf(std::string_view method) {
    if (StartsNoCase(method, "GET")) return Method::Get;
    if (StartsNoCase(method, "POST")) return Method::Post;
    if (StartsNoCase(method, "PUT")) return Method::Put;
    if (StartsNoCase(method, "DELE")) return Method::Delete;
    if (StartsNoCase(method, "PATC")) return Method::Patch;
    return Method::Other;
}

bool IsForm(std::string_view contentType) {
    return StartsNoCase(Trim(contentType, IsControlOrSpace), "application/x-www-form-urlencoded");
}

// The body is read only for POST, PUT or PATCH with a form content type. A JSON body, or a form
// sent with GET, leaves only the query.
Params Extract(Method method, std::string_view query, const Request& request) {
    if ((method == Method::Post || method == Method::Put || method == Method::Patch) &&
        IsForm(request.contentType))
        return FromForm(query, request.body);
    return FromQueryString(query);
}

// Splits "/a/b/c/" into its segments, one leading and one trailing "/" ignored.
std::vector<std::string_view> Segments(std::string_view path) {
    // Example: /DWEvents/Login/ gives DWEvents and Login. A lone / gives no segments, and a//b
    // gives an empty middle segment.
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::vector<std::string_view> out;
    if (path.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        out.push_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

bool KnownContext(std::string_view context) {
    return context.empty() || EqualsNoCase(context, "DWEvents") || EqualsNoCase(context, "TDM.DWEvents");
}

bool Blank(std::string_view text) {
    return Trim(text, IsControlOrSpace).empty();
}

// Handlers enter a bounded number at a time. Hundreds of connections running statements at once only
// make the engine thrash and leave some requests waiting for seconds. Beyond the bound each client
// address waits behind its own requests: a freed slot goes to the waiting client that runs the fewest
// handlers, the longest waiting first among equals, so one phone's burst cannot hold everyone else.
class HandlerGate {
public:
    explicit HandlerGate(unsigned slots) : free_(slots) {}

    // A free slot is taken at once only when nobody waits, so a newcomer cannot pass queued
    // requests. Otherwise the Waiter lives on this thread's stack until Leave marks it admitted.
    // Leave has already counted it as running, so free_ is not touched for a handed-over slot.
    void Enter(const std::string& client) {
        std::unique_lock lock(mutex_);
        Client& c = clients_[client];
        if (free_ > 0 && waiting_ == 0) {
            --free_;
            ++c.running;
            return;
        }
        Waiter me(next_++);
        c.waiting.push_back(&me);
        ++waiting_;
        me.turn.wait(lock, [&] { return me.admitted; });
    }

    void Leave(const std::string& client) {
        std::lock_guard lock(mutex_);
        const auto leaving = clients_.find(client);
        --leaving->second.running;
        // With waiters present, the slot passes straight to one of them instead of returning to
        // free_. The client with the fewest running handlers wins, and the smaller ticket breaks
        // ties. If A runs 3 and B runs 1 and both wait, B's oldest request is admitted.
        if (waiting_ == 0) {
            ++free_;
        } else {
            Client* next = nullptr;
            for (auto& [name, c] : clients_) {
                if (c.waiting.empty()) continue;
                if (!next || c.running < next->running ||
                    (c.running == next->running && c.waiting.front()->ticket < next->waiting.front()->ticket))
                    next = &c;
            }
            Waiter* w = next->waiting.front();
            next->waiting.pop_front();
            ++next->running;
            --waiting_;
            w->admitted = true;
            w->turn.notify_one();
        }
        // A client's entry lives only while it runs or waits. A client just admitted has running
        // of at least 1, so its entry stays.
        if (leaving->second.running == 0 && leaving->second.waiting.empty()) clients_.erase(leaving);
    }

private:
    struct Waiter {
        explicit Waiter(std::uint64_t t) : ticket(t) {}
        std::uint64_t ticket;
        std::condition_variable turn;
        bool admitted = false;
    };
    struct Client {
        unsigned running = 0;
        std::deque<Waiter*> waiting;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;  // those running or waiting
    std::size_t waiting_ = 0;
    std::uint64_t next_ = 0;
    unsigned free_;
};

HandlerGate& Gate() {
    static HandlerGate gate(std::max(4u, std::thread::hardware_concurrency()) * kGateSlotsPerCore);
    return gate;
}

// The request this thread is running a handler for, so that an EsperaExterna knows whose slot it gives
// back. Null outside a handler.
struct InGate {
    // Blocks in Enter until admitted, and only then publishes itself in current. The destructor
    // clears current before leaving, so an EsperaExterna after the handler finds no turn. The
    // referenced client string must outlive the turn.
    explicit InGate(const std::string& client) : client(client) {
        Gate().Enter(client);
        current = this;
    }
    ~InGate() {
        current = nullptr;
        Gate().Leave(client);
    }
    const std::string& client;
    int externalWaits = 0;  // nested EsperaExterna scopes
    bool lent = false;
    static thread_local InGate* current;
};

thread_local InGate* InGate::current = nullptr;

}  // namespace

const std::vector<std::pair<std::string, std::string>>& CorsHeaders() {
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type, Origin, Accept, Authorization, X-CUSTOM-HEADER"},
    };
    return headers;
}

// Text with both braces or both brackets passes as JSON, and text already in double quotes passes
// as it is. Anything else is put in quotes, so ok becomes {"PARAMS":[null], "RESULT":["ok"]}.
std::string WrapReply(const std::string& text) {
    const auto has = [&](char c) { return text.find(c) != std::string::npos; };
    std::string result;
    if ((has('{') && has('}')) || (has('[') && has(']'))) {
        result = text;
    } else if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        result = text;
    } else {
        result = "\"" + text + "\"";
    }
    // The one wrapped event declares no out parameter, so the parameters part is always null.
    return "{\"PARAMS\":[null], \"RESULT\":[" + result + "]}";
}

Reply HandleRequest(const Request& request, const Credentials& credentials, const EventTable& table) {
    // Credentials are checked first, so even the status page and the favicon need them.
    if (!Authorized(request.authorization, credentials, request.peer)) return Unauthorized();

    const Method method = ClassOf(request.method);
    const std::string_view target = request.target;
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
    // Methods outside the five, OPTIONS included, and the favicon get a default-constructed Reply.
    // They parse no parameters and never enter the gate.
    if (method == Method::Other || path == "/favicon.ico") return Reply{};

    Params params = Extract(method, query, request);
    params.SetPeer(request.peer);

    const auto segments = Segments(path);
    if (segments.empty()) return StatusPage();
    // The segment before the last is the context. /TDM.DWEvents/Login and /Login both reach event
    // Login, while /other/Login gets 404.
    const std::string_view context = segments.size() > 1 ? segments[segments.size() - 2] : std::string_view{};
    const EventDef* event = KnownContext(context) ? FindEvent(table, segments.back()) : nullptr;
    if (!event) {
        Reply r;
        r.status = 404;
        r.contentType = kJsonContentType;
        r.body = "Event not found...";
        return r;
    }

    // Declared parameters missing from the request are added empty, with their declared direction,
    // type and encoding, so operator[] reads them as "" instead of throwing ParamError. Parameters
    // the request did carry keep the defaults.
    for (const auto& decl : event->params)
        if (!params.Has(decl.name))
            params.Add({std::string(decl.name), {}, decl.direction, decl.type, decl.encoded});

    int status = 200;
    std::string text;
    {
        // The gate slot, keyed by the client address, is held only around the handler call.
        InGate turn(request.peer);
        try {
            text = event->handler(params);
        } catch (const std::exception& e) {
            // An exception becomes a 500 carrying its message. One that is not a std::exception
            // leaves text empty, which the next step turns into kEmptyReply.
            status = 500;
            text = e.what();
        } catch (...) {
            status = 500;
            text.clear();
        }
    }
    if (Blank(text)) text = kEmptyReply;
    // Only successful replies of a Wrapped event are wrapped; a 500 goes out as the bare message.
    if (status == 200 && event->mode == ReplyMode::Wrapped) text = WrapReply(text);
    return Json(status, std::move(text));
}

namespace {
// Null on a thread that never called SetForThisThread; such a thread lends nothing in
// EsperaExterna.
thread_local WorkerLoan* threadLoan = nullptr;
}

WorkerLoan* WorkerLoan::OfThisThread() {
    return threadLoan;
}

void WorkerLoan::SetForThisThread(WorkerLoan* loan) {
    threadLoan = loan;
}

EsperaExterna::EsperaExterna() {
    InGate* turn = InGate::current;
    // Only the outermost of nested scopes releases the slot. Outside a handler the scope does
    // nothing.
    if (!turn || turn->externalWaits++ > 0) return;
    Gate().Leave(turn->client);
    WorkerLoan* loan = WorkerLoan::OfThisThread();
    // lent records whether Lend succeeded, so the destructor reclaims only a loan that was
    // actually made.
    turn->lent = loan && loan->Lend();
}

EsperaExterna::~EsperaExterna() {
    InGate* turn = InGate::current;
    if (!turn || --turn->externalWaits > 0) return;
    if (turn->lent) WorkerLoan::OfThisThread()->Reclaim();
    turn->lent = false;
    // Re-entering goes through the gate like a new request, so it may wait behind other clients
    // before the handler resumes.
    Gate().Enter(turn->client);
}

}  // namespace sc::http
