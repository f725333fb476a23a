// The limits of the stack, for comparison with the product's figures:
//   bench_minimal_server PORT fixed    cpp-httplib answering a fixed text (the transport's limit)
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT fixed\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.new_task_queue = [] { return new httplib::ThreadPool(300); };
    server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"retorno\":\"OK\"}", "application/json; charset=utf-8");
    });
    if (!server.bind_to_port("0.0.0.0", std::atoi(argv[1]))) return 1;
    std::thread listener([&] { server.listen_after_bind(); });
    std::printf("listening on %s\n", argv[1]);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    listener.join();
    return 0;
}
