#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/Log.h"
#include "http/RestServer.h"
#include "http/Tentativas.h"
#include "support/HttpClient.h"

namespace sc::http {
namespace {

using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;

// Events that show what the pipeline handed to the handler.
const EventTable& TestEvents() {
    // A function-local static, built once on first call, so the fixture's server and the
    // RestServerSwitch servers all serve one table. Each entry gives a name, the declared
    // parameters (saida is marked Direction::Out), the handler and, for the Status events,
    // ReplyMode::Wrapped. With Ler, ?campo=x&x=1 reads campo, then reads x, and replies "<1>".
    static const EventTable table = {
        // Reads the parameter named by "campo", bracketed so an empty value is still seen.
        {"Ler",
         {{"declarado"}, {"saida", Direction::Out}},
         [](const Params& p) { return "<" + p[p["campo"]] + ">"; }},
        {"Vazio", {}, [](const Params&) { return std::string(" \r\n\t"); }},
        {"Falha", {}, [](const Params&) -> std::string { throw std::runtime_error("Falha no banco \"x\""); }},
        {"FalhaEmBranco", {}, [](const Params&) -> std::string { throw std::runtime_error(" "); }},
        {"Status", {}, [](const Params& p) { return p["texto"]; }, ReplyMode::Wrapped},
        {"StatusFalha",
         {},
         [](const Params&) -> std::string { throw std::runtime_error("sem pedido"); },
         ReplyMode::Wrapped},
        {"Registrar",
         {{"n"}},
         [](const Params& p) {
             // Writes exactly one log line per request, so ServesManyClientsAtOnce can count the
             // lines and check that none is lost, repeated or torn.
             LogMemo("pedido " + p["n"] + " registrado");
             // Echoes n back, so each concurrent client can tell its own reply from another
             // client's.
             return "{\"n\":\"" + p["n"] + "\"}";
         }},
    };
    return table;
}

class RestServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The password tracker outlives each server, so failures counted by an earlier test would
        // otherwise throttle this one.
        TentativasDaSenha().Limpar();
        // Port 0 lets the system choose a free port, and Port() after Start reads the one that was
        // bound.
        server_.SetAddress("127.0.0.1", 0);
        // Start returns an empty string on success and the error text otherwise. ASSERT here stops
        // the test before any request is sent to a server that is not running.
        ASSERT_EQ(server_.Start(), "");
        port_ = server_.Port();
    }
    void TearDown() override { server_.Stop(); }

    // A new connection each call, carrying the client's default credentials.
    // KeepsTheConnectionForTheNextRequest shows that passing "" drops them and yields 401.
    HttpReply Get(const std::string& target) { return HttpClient(port_).Get(target); }

    RestServer server_{TestEvents()};
    int port_ = 0;
};

// HeaderCount catches a second Access-Control-Allow-Origin, which Header alone would hide.
void ExpectCors(const HttpReply& r) {
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET, POST, PATCH, PUT, DELETE, OPTIONS");
    EXPECT_EQ(r.Header("Access-Control-Allow-Headers"),
              "Content-Type, Origin, Accept, Authorization, X-CUSTOM-HEADER");
    EXPECT_EQ(r.HeaderCount("Access-Control-Allow-Origin"), 1);
}

// Content-Encoding here is the literal "utf-8", not a compression name, and it must appear exactly
// once.
void ExpectJsonHeaders(const HttpReply& r) {
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Encoding"), "utf-8");
    EXPECT_EQ(r.HeaderCount("Content-Encoding"), 1);
    ExpectCors(r);
}

TEST_F(RestServerTest, RefusesMissingOrWrongCredentialsOnEveryMethod) {
    // Covers an absent header, a wrong password, a user differing only in case, a trailing space
    // in the password, user and password run together, a non-Basic scheme and undecodable Basic
    // text. So neither name nor password is case-folded or trimmed.
    const std::string auths[] = {"",
                                 BasicAuth("grembalito", "errada"),
                                 BasicAuth("Grembalito", "grembalito"),
                                 BasicAuth("grembalito", "grembalito "),
                                 BasicAuth("grembalitogrembalito", ""),
                                 "Bearer grembalito",
                                 "Basic !!!"};
    // All of these attempts come from one address. Every expectation is the same 401, so the test
    // holds whether a try was checked or turned away by the password tracker.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"}) {
        for (const auto& auth : auths) {
            SCOPED_TRACE(std::string(method) + " with '" + auth + "'");
            HttpClient client(port_);
            // A client that accepts gzip still gets the page as written.
            const auto r =
                client.Send(method, "/Ler?campo=declarado", auth, {}, {}, {{"Accept-Encoding", "gzip"}});
            EXPECT_EQ(r.statusLine, "HTTP/1.1 401 Unauthorized");
            EXPECT_EQ(r.Header("WWW-Authenticate"), "Basic realm=\"Provide Authentication\"");
            EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
            // The 401 page carries no Content-Encoding at all, even to a client that offers gzip.
            EXPECT_EQ(r.Header("Content-Encoding"), "");
            ExpectCors(r);
            // A HEAD reply has no body to compare.
            if (std::string(method) != "HEAD") {
                EXPECT_EQ(r.body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
            }
        }
    }
}

TEST_F(RestServerTest, MethodsWithoutEventsAndTheIconGetAnEmptyReply) {
    for (const char* method : {"OPTIONS", "HEAD", "TRACE"}) {
        SCOPED_TRACE(method);
        // campo names a parameter that was never sent, which fails a GET with 500. The empty 200
        // therefore shows these methods are answered without running the event.
        const auto r = HttpClient(port_).Send(method, "/Ler?campo=naoexiste");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.Header("Content-Type"), "");
        ExpectCors(r);
    }
    const auto icon = Get("/favicon.ico");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.body, "");
    ExpectCors(icon);
}

TEST_F(RestServerTest, RootAnswersTheStatusPage) {
    const auto r = Get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("Server Status - Online"), std::string::npos);
    ExpectCors(r);
}

// The event name is the last non-empty segment, matched regardless of case. The segment before it
// may only be DWEvents or TDM.DWEvents, and anything earlier is ignored. For example,
// /qualquer/DWEvents/Ler reaches Ler, while /Outro/Ler and /DM.DWEvents/Ler do not. /L%65r fails
// because path escapes are not decoded before matching.
TEST_F(RestServerTest, AddressesTheEventByItsLastSegmentAndContext) {
    struct Case {
        const char* path;
        bool reaches;
    };
    const Case cases[] = {
        {"/ler", true},
        {"/Ler/", true},
        {"/DWEvents/Ler", true},
        {"/TDM.DWEvents/LER", true},
        {"/tdm.dwevents/ler", true},
        {"/qualquer/DWEvents/Ler", true},
        {"/a/b/dwevents/Ler/", true},
        {"/Outro/Ler", false},
        {"/DM.DWEvents/Ler", false},
        {"/NaoExiste", false},
        {"/DWEvents", false},
        {"/L%65r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = Get(std::string(c.path) + "?campo=declarado");
        if (c.reaches) {
            EXPECT_EQ(r.status, 200);
            // campo=declarado names a declared parameter that was not sent, and such a parameter
            // reads as empty.
            EXPECT_EQ(r.body, "<>");
            ExpectJsonHeaders(r);
        } else {
            EXPECT_EQ(r.status, 404);
            EXPECT_EQ(r.body, "Event not found...");
            // Even the 404 reply claims a JSON content type, although its body is plain text.
            EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
            ExpectCors(r);
        }
    }
}

TEST_F(RestServerTest, ExtractsParametersByTheWaiterAppRules) {
    struct Case {
        const char* name;
        const char* method;
        const char* target;
        const char* body;
        const char* campo;
        const char* read;
    };
    // GET values are trimmed and POST values are not; '+' is never turned into a space. A GET
    // query is decoded before it is split on '&', so obs=a%26b=c gives obs=a and b=c. A POST body
    // is split first, so the %26 stays inside the value. One quote is stripped from each end, and
    // a lone leading quote goes too. Lowercase null reads empty. Names ignore case and the first
    // occurrence wins. A POST name is not decoded, so the value a%2562, decoded once to a%62,
    // matches that literal name. A piece without '=' is read under the name undefined.
    const Case cases[] = {
        {"GetIsTrimmed", "GET", "/Ler?campo=comanda&comanda=%20A12%20", "", "comanda", "<A12>"},
        {"PostIsNotTrimmed", "POST", "/Ler", "campo=comanda&comanda=%20A12%20", "", "< A12 >"},
        {"PlusStaysPlus", "GET", "/Ler?campo=obs&obs=arroz+feijao", "", "", "<arroz+feijao>"},
        {"PostPlusStaysPlus", "POST", "/Ler", "campo=obs&obs=arroz+feijao", "", "<arroz+feijao>"},
        {"DecodedAmpersandSplits", "GET", "/Ler?campo=obs&obs=a%26b=c", "", "", "<a>"},
        {"DecodedAmpersandMakesANewPair", "GET", "/Ler?campo=b&obs=a%26b=c", "", "", "<c>"},
        {"PostAmpersandStaysInValue", "POST", "/Ler", "campo=obs&obs=a%26b%3Dc", "", "<a&b=c>"},
        {"QuotesRemoved", "GET", "/Ler?campo=c&c=%22A1%22", "", "", "<A1>"},
        {"OneQuoteEachEnd", "GET", "/Ler?campo=c&c=%22%22A1%22%22", "", "", "<\"A1\">"},
        {"LeadingQuoteOnly", "GET", "/Ler?campo=c&c=%22A1", "", "", "<A1>"},
        {"NullReadsEmpty", "GET", "/Ler?campo=obs&obs=null", "", "", "<>"},
        {"NullUpperIsText", "GET", "/Ler?campo=obs&obs=NULL", "", "", "<NULL>"},
        {"FirstOccurrenceWins", "GET", "/Ler?campo=obs&obs=1&obs=2", "", "", "<1>"},
        {"NamesIgnoreCase", "GET", "/Ler?campo=comanda&COMANDA=X9", "", "", "<X9>"},
        {"Utf8Decoded", "GET", "/Ler?campo=n&n=S%C3%A3o", "", "", "<São>"},
        {"PostUtf8Decoded", "POST", "/Ler", "campo=n&n=S%C3%A3o", "", "<São>"},
        {"PostQueryAndBodyJoined", "POST", "/Ler?campo=b", "b=corpo", "", "<corpo>"},
        {"PostNamesNotDecoded", "POST", "/Ler", "campo=a%2562&a%62=1", "", "<1>"},
        {"PostPieceWithoutEquals", "POST", "/Ler", "campo=undefined&solto", "", "<solto>"},
        {"DeclaredMissingReadsEmpty", "GET", "/Ler?campo=declarado", "", "", "<>"},
        {"OutDeclaredMissingReadsEmpty", "GET", "/Ler?campo=saida", "", "", "<>"},
        {"BadEscapeKept", "GET", "/Ler?campo=x&x=100%zz", "", "", "<100%zz>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(port_);
        const auto r =
            std::string(c.method) == "POST" ? client.PostForm(c.target, c.body) : client.Get(c.target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.read);
    }
}

TEST_F(RestServerTest, MissingUndeclaredParameterIsAFailureReply) {
    struct Case {
        const char* name;
        const char* method;
        const char* target;
        const char* body;
        const char* contentType;
    };
    // Each case leaves the name Ler reads unsent and undeclared. Comanda is never sent; a value
    // starting dwmark: drops its whole piece; campo itself is absent; a JSON body is not parsed as
    // a form; a DELETE body is ignored.
    const Case cases[] = {
        {"NotSent", "GET", "/Ler?campo=comanda", "", ""},
        {"MarkedPieceDropped", "GET", "/Ler?campo=x&x=dwmark:1", "", ""},
        {"NoFieldAtAll", "GET", "/Ler", "", ""},
        {"JsonBodyGivesNoParameters", "POST", "/Ler", "{\"campo\":\"declarado\"}", "application/json"},
        {"DeleteBodyIgnored", "DELETE", "/Ler", "campo=declarado", "application/x-www-form-urlencoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = HttpClient(port_).Send(c.method, c.target, test::DefaultAuth(), c.body, c.contentType);
        EXPECT_EQ(r.status, 500);
        // Reading such a missing name fails the whole request with this fixed body, not with an
        // empty value.
        EXPECT_EQ(r.body, "Invalid DWParam");
        ExpectJsonHeaders(r);
    }
}

TEST_F(RestServerTest, EveryMethodClassReachesTheEvent) {
    // GET and DELETE take their parameters from the query.
    for (const char* method : {"GET", "DELETE"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(HttpClient(port_).Send(method, "/Ler?campo=x&x=1").body, "<1>");
    }
    for (const char* method : {"POST", "PUT", "PATCH"}) {
        SCOPED_TRACE(method);
        // PUT and PATCH read a form body like POST, untrimmed, hence "< 1>". A charset suffix on
        // the form content type is still accepted.
        const auto r = HttpClient(port_).Send(method, "/Ler", test::DefaultAuth(), "campo=x&x=%201",
                                              "application/x-www-form-urlencoded; charset=UTF-8");
        EXPECT_EQ(r.body, "< 1>");
    }
}

TEST_F(RestServerTest, SettlesEmptyAndFailedReplies) {
    const auto empty = Get("/Vazio");
    EXPECT_EQ(empty.status, 200);
    // A reply made only of whitespace is replaced by this fixed OK JSON. Note the two spaces after
    // the comma.
    EXPECT_EQ(empty.body, R"({"MESSAGE":"OK",  "RESULT":"OK"})");
    ExpectJsonHeaders(empty);

    // A client that accepts gzip gets the JSON as written, with the one Content-Encoding "utf-8".
    const auto gzipClient =
        HttpClient(port_).Send("GET", "/Ler?campo=x&x=" + std::string(2000, 'z'), test::DefaultAuth(), {}, {},
                               {{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(gzipClient.body, "<" + std::string(2000, 'z') + ">");
    ExpectJsonHeaders(gzipClient);

    const auto failed = Get("/Falha");
    EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
    // The handler's exception message becomes the 500 body verbatim, quotes included.
    EXPECT_EQ(failed.body, "Falha no banco \"x\"");
    ExpectJsonHeaders(failed);

    const auto blank = Get("/FalhaEmBranco");
    EXPECT_EQ(blank.status, 500);
    // A blank exception message falls back to the OK JSON, but the status stays 500.
    EXPECT_EQ(blank.body, R"({"MESSAGE":"OK",  "RESULT":"OK"})");
}

TEST_F(RestServerTest, WrapsTheWrappedEventsReply) {
    struct Case {
        const char* texto;  // percent-encoded
        const char* body;
    };
    // Text that is a JSON object or array goes into RESULT as is, and any other text goes inside
    // quotes without escaping. {sem is not valid JSON, so it is quoted, and a"b gives "a"b". An
    // empty reply becomes the OK JSON first and is then wrapped.
    const Case cases[] = {
        {"%7B%22retorno%22:%22S%22%7D", R"({"PARAMS":[null], "RESULT":[{"retorno":"S"}]})"},
        {"%7B%7D", R"({"PARAMS":[null], "RESULT":[{}]})"},
        {"", R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})"},
        {"abc", R"({"PARAMS":[null], "RESULT":["abc"]})"},
        {"%5B1%5D", R"({"PARAMS":[null], "RESULT":[[1]]})"},
        {"%7Bsem", R"({"PARAMS":[null], "RESULT":["{sem"]})"},
        {"a%22b", R"({"PARAMS":[null], "RESULT":["a"b"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texto);
        // A quoted text keeps its quotes: the parameter read strips one pair, so send two.
        const auto r = Get(std::string("/Status?texto=") + c.texto);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, c.body);
        ExpectJsonHeaders(r);
    }
    // The read strips one quote pair, leaving "abc" with its quotes. That text is placed as is,
    // not quoted a second time.
    const auto quoted = Get("/Status?texto=%22%22abc%22%22");
    EXPECT_EQ(quoted.body, R"({"PARAMS":[null], "RESULT":["abc"]})");

    const auto failed = Get("/StatusFalha");
    EXPECT_EQ(failed.status, 500);
    // A failing wrapped event is not wrapped: the 500 carries the bare message.
    EXPECT_EQ(failed.body, "sem pedido");
}

// Every reply kind, byte for byte as the waiter apps receive it: status line, headers in their order, body.
TEST_F(RestServerTest, RepliesByteForByte) {
    // Header names arrive sorted alphabetically, so the CORS block always comes first.
    const std::string cors =
        "Access-Control-Allow-Headers: Content-Type, Origin, Accept, Authorization, X-CUSTOM-HEADER\r\n"
        "Access-Control-Allow-Methods: GET, POST, PATCH, PUT, DELETE, OPTIONS\r\n"
        "Access-Control-Allow-Origin: *\r\n";
    const std::string keepAlive = "Keep-Alive: timeout=5, max=100000\r\n";
    const std::string auth = "Authorization: " + test::DefaultAuth() + "\r\n";
    // When the client sent Connection: close, that header follows the CORS block and Keep-Alive is
    // left out. Otherwise Keep-Alive follows Content-Type.
    const auto json = [&](const std::string& status, const std::string& body, const std::string& connection) {
        return "HTTP/1.1 " + status + "\r\n" + cors + connection +
               "Content-Encoding: utf-8\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Type: application/json; charset=utf-8\r\n" +
               (connection.empty() ? keepAlive : "") + "\r\n" + body;
    };
    // The empty reply has a zero Content-Length and no Content-Type or Content-Encoding.
    const std::string empty = "HTTP/1.1 200 OK\r\n" + cors + "Content-Length: 0\r\n" + keepAlive + "\r\n";
    // 49 is the byte length of the 401 HTML body that the cases append.
    const std::string unauthorized = "HTTP/1.1 401 Unauthorized\r\n" + cors +
                                     "Content-Length: 49\r\nContent-Type: text/html; charset=utf-8\r\n" +
                                     keepAlive +
                                     "WWW-Authenticate: Basic realm=\"Provide Authentication\"\r\n\r\n";
    // These 124 bytes are the Content-Length that the StatusPage case expects.
    const std::string page =
        "<html><head><title>Servidor Comanda</title></head>"
        "<body><h1>Servidor Comanda</h1><p>Server Status - Online</p></body></html>";
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
        bool head = false;
    };
    // ChunkedForm joins its chunks "campo", "=x&x=" and "2" into campo=x&x=2, giving "<2>". Both
    // HEAD cases insert Accept-Ranges after the status line and keep the GET headers without the
    // body. Http10 is served with no Host line and still gets Keep-Alive. ExpectContinue shows no
    // interim 100 reply before the final one.
    const Case cases[] = {
        {"Get", "GET /Ler?campo=x&x=1 HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n", json("200 OK", "<1>", "")},
        {"PostForm",
         "POST /Ler HTTP/1.1\r\nHost: a\r\n" + auth +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 16\r\n\r\ncampo=x&x=%C3%A3",
         json("200 OK", "<\xC3\xA3>", "")},
        {"ChunkedForm",
         "POST /Ler HTTP/1.1\r\nHost: a\r\n" + auth +
             "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
             "5\r\ncampo\r\n5\r\n=x&x=\r\n1\r\n2\r\n0\r\n\r\n",
         json("200 OK", "<2>", "")},
        {"GzipAccepted",
         "GET /Ler?campo=x&x=1 HTTP/1.1\r\nHost: a\r\nAccept-Encoding: gzip, deflate\r\n" + auth + "\r\n",
         json("200 OK", "<1>", "")},
        {"EmptyReplyText", "GET /Vazio HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         json("200 OK", R"({"MESSAGE":"OK",  "RESULT":"OK"})", "")},
        {"Failure", "GET /Falha HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         json("500 Internal Server Error", "Falha no banco \"x\"", "")},
        {"Wrapped", "GET /Status?texto=abc HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         json("200 OK", R"({"PARAMS":[null], "RESULT":["abc"]})", "")},
        {"NotFound", "GET /Nada HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         "HTTP/1.1 404 Not Found\r\n" + cors +
             "Content-Length: 18\r\nContent-Type: application/json; charset=utf-8\r\n" + keepAlive +
             "\r\nEvent not found..."},
        {"StatusPage", "GET / HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         "HTTP/1.1 200 OK\r\n" + cors + "Content-Length: 124\r\nContent-Type: text/html; charset=utf-8\r\n" +
             keepAlive + "\r\n" + page},
        {"Unauthorized", "GET /Ler HTTP/1.1\r\nHost: a\r\n\r\n",
         unauthorized + "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>"},
        {"UnauthorizedHead", "HEAD /Ler HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 401 Unauthorized\r\nAccept-Ranges: bytes\r\n" +
             unauthorized.substr(unauthorized.find("\r\n") + 2),
         true},
        {"Options", "OPTIONS /Ler HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n", empty},
        {"Head", "HEAD /Ler HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n",
         "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n" + empty.substr(empty.find("\r\n") + 2), true},
        {"Icon", "GET /favicon.ico HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n", empty},
        {"ClientCloses", "GET /Ler?campo=x&x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + auth + "\r\n",
         json("200 OK", "<1>", "Connection: close\r\n")},
        {"Http10", "GET /Ler?campo=x&x=1 HTTP/1.0\r\n" + auth + "\r\n", json("200 OK", "<1>", "")},
        {"ExpectContinue",
         "POST /Ler HTTP/1.1\r\nHost: a\r\n" + auth +
             "Expect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
             "10\r\n\r\n"
             "campo=x&x=",
         json("200 OK", "<>", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client(port_);
        // The head flag tells Raw not to wait for a body that Content-Length announces but HEAD
        // never sends.
        EXPECT_EQ(client.Raw(c.request, c.head).raw, c.reply);
    }
}

TEST_F(RestServerTest, RefusesOversizedAndMalformedRequestsWithoutDisturbingOthers) {
    HttpClient big(port_);
    // The body is just over 1 MiB, and 413 shows the request is refused by size rather than by
    // parsing.
    const auto r = big.PostForm("/Ler", "campo=x&x=" + std::string(1024 * 1024 + 10, 'a'));
    EXPECT_EQ(r.status, 413);
    ExpectCors(r);

    HttpClient bad(port_);
    const auto malformed = bad.Raw("GARBAGE\r\n\r\n");
    EXPECT_EQ(malformed.status, 400);
    ExpectCors(malformed);

    HttpClient noAuthBig(port_);
    // A body this size without credentials gets 413, not 401: size is judged before
    // authentication.
    EXPECT_EQ(noAuthBig.PostForm("/Ler", std::string(2 * 1024 * 1024, 'b'), "").status, 413);

    // A fresh request still succeeds, so the refused and malformed connections left the server
    // serving.
    EXPECT_EQ(Get("/Ler?campo=x&x=ok").body, "<ok>");
}

TEST_F(RestServerTest, LongPathsAndQueriesAreServedOrRefusedWhole) {
    const std::string segment(7000, 'a');
    // A 7000-byte segment is parsed and routed normally: it only fails to name an event.
    EXPECT_EQ(Get("/" + segment + "/Ler?campo=declarado").status, 404);
    EXPECT_EQ(Get("/Ler?campo=x&x=" + std::string(7000, 'b')).body, "<" + std::string(7000, 'b') + ">");
    const auto tooLong = Get("/Ler?campo=x&x=" + std::string(20000, 'c'));
    // Only a lower bound is checked here, so any refusal status passes.
    EXPECT_GE(tooLong.status, 400);
    ExpectCors(tooLong);
    EXPECT_EQ(Get("/Ler?campo=x&x=ok").body, "<ok>");
}

TEST_F(RestServerTest, KeepsTheConnectionForTheNextRequest) {
    HttpClient client(port_);
    EXPECT_EQ(client.PostForm("/Ler", "campo=x&x=1").body, "<1>");
    // A 401 and then a 404 leave the connection open, and the final Closed() confirms this.
    EXPECT_EQ(client.Get("/Ler?campo=x&x=2", "").status, 401);
    EXPECT_EQ(client.Get("/Nada").status, 404);
    EXPECT_EQ(client.Get("/Ler?campo=x&x=3").body, "<3>");
    EXPECT_FALSE(client.Closed());
}

TEST_F(RestServerTest, CredentialsAreSettings) {
    // Takes effect on a running server. The default credentials are refused afterwards, and a
    // password holding ':' and '@' still authenticates.
    server_.SetCredentials("garcom", "s3nh@:x");
    EXPECT_EQ(HttpClient(port_).Get("/Ler?campo=declarado").status, 401);
    EXPECT_EQ(HttpClient(port_).Get("/Ler?campo=declarado", BasicAuth("garcom", "s3nh@:x")).body, "<>");
}

// Guessing the password from one address, on a clock that stands still unless the test moves it: each
// try is then counted, never timed.
class PasswordGuessing : public RestServerTest {
protected:
    void SetUp() override {
        RestServerTest::SetUp();
        // The clock reads inicio_ plus segundos_, so it moves only through Advance. segundos_ is
        // atomic because server threads read the clock while the test thread writes it.
        TentativasDaSenha().SetRelogio([this] { return inicio_ + std::chrono::seconds(segundos_.load()); });
        // Warnings arrive on server threads, so they are appended under mutex_.
        TentativasDaSenha().SetAviso([this](const std::string& linha) {
            std::lock_guard lock(mutex_);
            linhas_.push_back(linha);
        });
    }
    // The hooks capture this, so they are cleared before the fixture is destroyed. Otherwise the
    // process-wide tracker would call into a fixture that no longer exists.
    void TearDown() override {
        TentativasDaSenha().SetRelogio({});
        TentativasDaSenha().SetAviso({});
        TentativasDaSenha().Limpar();
        RestServerTest::TearDown();
    }

    // A new connection bound to the given loopback source address, logging in as grembalito with
    // the given password.
    int From(const std::string& address, const std::string& password) {
        return HttpClient(port_, address)
            .Get("/Ler?campo=declarado", BasicAuth("grembalito", password))
            .status;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return linhas_;
    }
    void Advance(int seconds) { segundos_ += seconds; }

    const std::chrono::steady_clock::time_point inicio_ = std::chrono::steady_clock::now();
    std::atomic<int> segundos_{0};
    std::mutex mutex_;
    std::vector<std::string> linhas_;
};

TEST_F(PasswordGuessing, AGuesserIsAnsweredAtOnceWithoutBeingCheckedAndLoggedOnce) {
    // This address logs in successfully before the guessing starts.
    EXPECT_EQ(From("127.0.0.5", "grembalito"), 200);  // a tablet that works all evening

    HttpClient guesser(port_, "127.0.0.2");
    int refused = 0;
    // 200 guesses from one address, all refused.
    for (int i = 0; i < 200; ++i)
        refused +=
            guesser.Get("/Ler?campo=declarado", BasicAuth("grembalito", "g" + std::to_string(i))).status ==
            401;
    EXPECT_EQ(refused, 200);
    // Past the free tries nothing is checked: the right password is refused like any guess.
    EXPECT_EQ(From("127.0.0.2", "grembalito"), 401);
    EXPECT_EQ(From("127.0.0.5", "grembalito"), 200) << "the guesser keeps no one else out";

    const auto lines = Lines();
    // The whole burst of 200 guesses produces a single warning line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("endereço 127.0.0.2"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("senha do servidor HTTP"), std::string::npos) << lines[0];

    // Only the five free tries counted, so the first wait is one second, not the longest.
    Advance(1);
    EXPECT_EQ(From("127.0.0.2", "grembalito"), 200);
}

TEST_F(PasswordGuessing, EachFurtherFailureDoublesTheWaitUpToHalfAMinute) {
    // The free tries: Tentativas::kLivres failures, each one checked, with no wait yet.
    for (int i = 0; i < Tentativas::kLivres; ++i) EXPECT_EQ(From("127.0.0.2", "errada"), 401);
    struct Step {
        int wait;  // seconds the next check must wait after this failure
    };
    // The wait doubles with each checked failure and stops at 30 seconds. At step 16, after 15
    // seconds the right password is still refused unchecked; at 16 seconds a wrong one is checked,
    // and the next wait would be 32, which is capped to 30.
    for (const Step step : {Step{1}, Step{2}, Step{4}, Step{8}, Step{16}, Step{30}, Step{30}}) {
        SCOPED_TRACE(step.wait);
        Advance(step.wait - 1);
        EXPECT_EQ(From("127.0.0.2", "grembalito"), 401) << "still waiting";
        Advance(1);
        EXPECT_EQ(From("127.0.0.2", "errada"), 401);  // checked, and one more failure
    }
    // This outlasts the wait set by the last failure, whose cap is 30 seconds.
    Advance(30);
    EXPECT_EQ(From("127.0.0.2", "grembalito"), 200) << "never kept out longer than the longest wait";
    EXPECT_EQ(Lines().size(), 1u) << "one line for the whole burst";

    // Fifteen quiet minutes end the burst: the next one is logged again.
    Advance(15 * 60 + 1);
    // The new burst needs only kLivres failures to be logged, which shows the count started over.
    for (int i = 0; i < Tentativas::kLivres; ++i) EXPECT_EQ(From("127.0.0.2", "errada"), 401);
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(PasswordGuessing, AClientThatMistypedTwiceGetsIn) {
    EXPECT_EQ(From("127.0.0.3", "grembalit"), 401);
    EXPECT_EQ(From("127.0.0.3", "Grembalito"), 401);
    // Two failures stay within the free tries, so the right password is still checked and
    // accepted, and nothing is logged.
    EXPECT_EQ(From("127.0.0.3", "grembalito"), 200);
    EXPECT_TRUE(Lines().empty());
}

// Guesses spread over many addresses still count against the login; devices that logged in with it
// lately are not held back by them.
TEST_F(PasswordGuessing, GuessesFromManyAddressesAreThrottledByLogin) {
    EXPECT_EQ(From("127.0.0.9", "grembalito"), 200);
    // kLivres wrong passwords, each from a different address, all counted against the one login.
    for (int a = 10; a < 10 + Tentativas::kLivres; ++a)
        EXPECT_EQ(From("127.0.0." + std::to_string(a), "errada"), 401);
    EXPECT_EQ(From("127.0.0.20", "grembalito"), 401) << "a new address waits while the login is guessed";
    // Kept out only while the wait lasts: the address that logged in earlier still gets in at
    // once.
    EXPECT_EQ(From("127.0.0.9", "grembalito"), 200) << "a known device is not kept out";
    Advance(1);
    // The first wait is one second, so the new address is now checked and accepted.
    EXPECT_EQ(From("127.0.0.20", "grembalito"), 200);
}

TEST(RestServerSwitch, BindFailureReachesTheCallerAndTheServerStaysOff) {
    RestServer first(TestEvents());
    first.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(first.Start(), "");
    EXPECT_TRUE(first.IsActive());

    RestServer second(TestEvents());
    // Binding the port the first server holds fails. Start returns the system error text instead
    // of throwing, and IsActive stays false.
    second.SetAddress("127.0.0.1", first.Port());
    const std::string error = second.Start();
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
    EXPECT_FALSE(second.IsActive());

    first.Stop();
    EXPECT_FALSE(first.IsActive());
    // The same object starts once the port is free, so a failed Start leaves no state behind that
    // blocks a retry.
    EXPECT_EQ(second.Start(), "");
    EXPECT_TRUE(second.IsActive());
    EXPECT_EQ(HttpClient(second.Port()).Get("/Ler?campo=declarado").body, "<>");
    second.Stop();
    // A second Stop is harmless, and a stopped server can be started again.
    second.Stop();
    EXPECT_EQ(second.Start(), "");
    second.Stop();
}

TEST(RestServerSwitch, StopClosesOpenConnections) {
    RestServer server(TestEvents());
    server.SetAddress("127.0.0.1", 0);
    ASSERT_EQ(server.Start(), "");
    HttpClient idle(server.Port());
    EXPECT_EQ(idle.Get("/Ler?campo=declarado").status, 200);
    server.Stop();
    // Stop also closes idle kept-alive connections, so the client's next use of its socket throws.
    EXPECT_THROW(idle.Get("/Ler?campo=declarado"), std::runtime_error);
}

// Many waiters at once: every request answered with its own reply, every log line whole.
TEST_F(RestServerTest, ServesManyClientsAtOnce) {
    auto& sink = LogSink::Instance();
    // Keeps the 2560 log lines off stderr; Clear leaves only this test's lines to count.
    sink.SetEchoToStderr(false);
    sink.Clear();
    constexpr int kClients = 64, kRequests = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            // c % 8 spreads the 64 clients over eight source addresses, eight clients each.
            HttpClient client(port_, "127.0.0." + std::to_string(1 + c % 8));  // eight phones
            for (int i = 0; i < kRequests; ++i) {
                const std::string n = std::to_string(c) + "-" + std::to_string(i);
                try {
                    const auto r =
                        i % 2 ? client.PostForm("/Registrar", "n=" + n) : client.Get("/Registrar?n=" + n);
                    // A reply meant for another client would carry that client's n and fail this
                    // check.
                    if (r.status != 200 || r.body != "{\"n\":\"" + n + "\"}") ++wrong;
                } catch (const std::exception&) {
                    ++wrong;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);

    const auto lines = sink.Lines();
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kClients * kRequests));
    std::set<std::string> distinct(lines.begin(), lines.end());
    // No two lines are alike, and each must parse as one whole line below. A line torn or
    // interleaved with another would fail sscanf or break the count.
    EXPECT_EQ(distinct.size(), lines.size());
    for (const auto& line : lines) {
        int c = -1, i = -1;
        EXPECT_EQ(std::sscanf(line.c_str(), "pedido %d-%d registrado", &c, &i), 2) << line;
    }
    // Echo is restored, since the sink is shared with later tests.
    sink.SetEchoToStderr(true);
}

}  // namespace
}  // namespace sc::http
