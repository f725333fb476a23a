// What a private connection costs: a small paging SELECT (20 rows of a 5,000-row product table) run
// (a) on a fresh attachment per operation, (b) through the pool (sc::db::Pool, as ConexaoPrivada
// does), (c) on one persistent attachment. Single thread and 8 threads; figures only.
//
// Embedded engine by default; with SC_TEST_FB_HOST etc. set, against that server over TCP.
// Usage: db_pool_bench [operations per thread, default 3000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/Pool.h"
#include "support/TestDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;
using sc::db::Connection;
using sc::db::Params;

constexpr int kProducts = 5000;
constexpr int kPage = 20;
constexpr const char* kPageQuery =
    "SELECT PRD_ID, PRD_CODIGO, PRD_DESCRICAO, PRD_VALOR FROM TB_PRODUTO ORDER BY PRD_ID ROWS :primeiro TO "
    ":ultimo";

Params PageParams(int op) {
    // The first ten pages, as a product list that a waiter scrolls.
    const int first = (op % 10) * kPage + 1;
    return {{"primeiro", first}, {"ultimo", first + kPage - 1}};
}

void CheckPage(const sc::db::ResultSet& rows) {
    if (rows.Size() != kPage) {
        std::fprintf(stderr, "a page came back with %zu rows\n", rows.Size());
        std::exit(1);
    }
}

struct Result {
    double meanMs;
    double p50Ms;
    double p99Ms;
    double opsPerSecond;
};

// Latencies of one way of working, gathered over several rounds.
struct Samples {
    std::vector<double> ms;
    double wallSeconds = 0;

    Result Summary() {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms) sum += v;
        return Result{sum / ms.size(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)],
                      ms.size() / wallSeconds};
    }
};

// Runs `threads` threads of `ops` operations each; each thread gets its own state from `makeWorker`.
void Measure(int threads, int ops, const std::function<std::function<void(int)>()>& makeWorker,
             Samples& into) {
    std::vector<std::vector<double>> samples(threads);
    std::vector<std::function<void(int)>> workers;
    for (int t = 0; t < threads; ++t) workers.push_back(makeWorker());  // a persistent attachment opens here
    std::vector<std::thread> pool;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            auto& work = workers[t];
            samples[t].reserve(ops);
            for (int i = 0; i < ops; ++i) {
                const auto s = Clock::now();
                work(t * ops + i);
                samples[t].push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            }
        });
    }
    for (auto& th : pool) th.join();
    into.wallSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& s : samples) into.ms.insert(into.ms.end(), s.begin(), s.end());
}

void Print(const char* name, int threads, const Result& r) {
    std::printf("  %-34s %d thr  mean %9.1f us  p50 %9.1f us  p99 %9.1f us  %9.0f ops/s\n", name, threads,
                r.meanMs * 1000, r.p50Ms * 1000, r.p99Ms * 1000, r.opsPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    const int ops = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    sc::test::TestDatabase db(sc::test::TestDatabase::Options{.schema = false});
    const auto params = db.Params();
    {
        auto c = db.Connect();
        c.Execute(
            "CREATE TABLE TB_PRODUTO (PRD_ID INTEGER NOT NULL PRIMARY KEY, PRD_CODIGO VARCHAR(20), "
            "PRD_DESCRICAO VARCHAR(100), PRD_VALOR NUMERIC(15,2), PRD_FOTO BLOB SUB_TYPE BINARY)");
        auto tx = c.Begin();
        for (int i = 1; i <= kProducts; ++i)
            c.Execute(
                "INSERT INTO TB_PRODUTO (PRD_ID, PRD_CODIGO, PRD_DESCRICAO, PRD_VALOR) VALUES (:id, :c, :d, "
                ":v)",
                {{"id", i},
                 {"c", std::to_string(1000 + i)},
                 {"d", "Produto de teste nº " + std::to_string(i)},
                 {"v", 10.0 + i % 90}});
        tx.Commit();
    }
    std::printf("Paging SELECT of %d rows out of %d, %s, %d operations per thread\n", kPage, kProducts,
                params.host.empty() ? "embedded engine" : ("server " + params.host).c_str(), ops);

    const auto fresh = [&] {
        return [&](int op) {
            Connection c(params);
            CheckPage(c.Query(kPageQuery, PageParams(op)));
        };
    };
    const auto pooled = [&] {
        return [&](int op) {
            auto lease = sc::db::Pool::Instance().Acquire(params);
            CheckPage(lease->Query(kPageQuery, PageParams(op)));
        };
    };
    const auto persistent = [&] {
        auto c = std::make_shared<Connection>(params);
        return [c](int op) { CheckPage(c->Query(kPageQuery, PageParams(op))); };
    };

    const auto poolOnly = [&] { return [&](int) { auto lease = sc::db::Pool::Instance().Acquire(params); }; };

    // (b) and (c) alternate in rounds, so that a busy moment of the machine falls on both alike.
    constexpr int kRounds = 10;
    const int freshOps = std::max(20, ops / 30);
    for (int threads : {1, 8}) {
        Samples warm, a, b, c, p;
        Measure(threads, 50, pooled, warm);
        Measure(threads, freshOps, fresh, a);
        for (int round = 0; round < kRounds; ++round) {
            Measure(threads, ops / kRounds, pooled, b);
            Measure(threads, ops / kRounds, persistent, c);
        }
        Measure(threads, ops, poolOnly, p);
        const Result ra = a.Summary(), rb = b.Summary(), rc = c.Summary(), rp = p.Summary();
        Print("(a) fresh attachment per operation", threads, ra);
        Print("(b) pooled private connection", threads, rb);
        Print("(c) one persistent attachment", threads, rc);
        Print("    pool acquire + release alone", threads, rp);
        std::printf("  (b)/(c) mean %.2fx  p50 %.2fx   (a)/(c) mean %.0fx\n\n", rb.meanMs / rc.meanMs,
                    rb.p50Ms / rc.p50Ms, ra.meanMs / rc.meanMs);
    }
    sc::db::Pool::Instance().Clear();
    return 0;
}
