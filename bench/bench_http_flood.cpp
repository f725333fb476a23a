// Another client's wait while one client floods the REST server:
//   bench_http_flood [REQUESTS] [IN_FLIGHT]
// One client (127.0.0.2, its per-address cap raised to IN_FLIGHT) sends REQUESTS requests (default 1,000)
// with IN_FLIGHT (default 256) in flight, first for a 1 MB reply, then for a reply its handler takes 5 ms
// to make (a kitchen panel on a busy database); meanwhile a second client (127.0.0.3) sends small
// requests one after the other. Prints the second client's latency percentiles and the flood's duration.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "http/RestServer.h"
#include "support/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;

const sc::http::EventTable& Events() {
    static const sc::http::EventTable table = {
        {"Grande", {}, [](const sc::http::Params&) { return std::string(1024 * 1024, 'g'); }},
        {"Painel",
         {},
         [](const sc::http::Params&) {
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
             return std::string(4096, 'p');
         }},
        {"Ping", {}, [](const sc::http::Params&) { return std::string("{\"retorno\":\"OK\"}"); }},
    };
    return table;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void Run(int port, const char* path, int requests, int inFlight) {
    std::atomic<int> sent{0}, failed{0};
    std::atomic<bool> flooding{true};
    const auto start = Clock::now();
    std::vector<std::thread> flood;
    for (int c = 0; c < inFlight; ++c)
        flood.emplace_back([&] {
            try {
                sc::test::HttpClient client(port, "127.0.0.2");
                while (sent++ < requests)
                    if (client.Get(path).status != 200) ++failed;
            } catch (const std::exception&) {
                ++failed;
            }
        });
    std::vector<double> waits;
    std::thread probe([&] {
        sc::test::HttpClient client(port, "127.0.0.3");
        while (flooding) {
            const auto t0 = Clock::now();
            try {
                client.Get("/Ping");
            } catch (const std::exception&) {
                ++failed;
            }
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (auto& t : flood) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    flooding = false;
    probe.join();
    std::printf(
        "%-8s flood %d x %d in flight: %.1f s, %d failed; other client: %zu requests, p50 %.1f ms, "
        "p99 %.1f ms, max %.1f ms\n",
        path, requests, inFlight, seconds, failed.load(), waits.size(), Percentile(waits, 0.5),
        Percentile(waits, 0.99), waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 256;
    sc::LogSink::Instance().SetEchoToStderr(false);
    sc::http::RestServer server(Events());
    server.SetAddress("127.0.0.1", 0);
    sc::http::TransportLimits limits;
    limits.maxConnectionsPerAddress = static_cast<std::size_t>(inFlight) + 16;
    server.SetLimits(limits);
    const std::string error = server.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Run(server.Port(), "/Grande", requests, inFlight);
    Run(server.Port(), "/Painel", requests, inFlight);
    server.Stop();
    return 0;
}
