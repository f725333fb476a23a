#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orders/EscritorPedidos.h"

namespace sc::test {
namespace {

// Tasks run one at a time on the writer's own thread, in the order they were posted, from any thread.
TEST(EscritorPedidos, RunsTasksInTheOrderTheyWerePosted) {
    orders::EscritorPedidos escritor;
    std::mutex mutex;
    std::vector<int> feitas;
    std::atomic<bool> foraDaThread{false};
    for (int i = 0; i < 100; ++i)
        escritor.Postar([&, i] {
            if (!escritor.NaThread()) foraDaThread = true;
            std::lock_guard lock(mutex);
            feitas.push_back(i);
        });
    escritor.Esperar();
    EXPECT_FALSE(escritor.NaThread());
    EXPECT_FALSE(foraDaThread);
    ASSERT_EQ(feitas.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(feitas[i], i);
}

// A task that keeps posting its next part (the drain's slices) does not hold back a caller waiting for
// what it posted before, and what others post runs between those parts.
TEST(EscritorPedidos, WaitingIsForWhatWasPostedBefore) {
    std::atomic<bool> parar{false}, minha{false};
    std::atomic<int> partes{0};
    std::function<void()> parte;
    auto escritor = std::make_unique<orders::EscritorPedidos>();
    // The writer itself, not the pointer the test resets: a part that read `parar` just before it was set
    // still posts to a writer that is alive (its destructor runs what was posted).
    orders::EscritorPedidos* vivo = escritor.get();
    parte = [&] {
        ++partes;
        if (!parar) vivo->Postar(parte);
    };
    escritor->Postar(parte);
    escritor->Postar([&] { minha = true; });
    escritor->Esperar();
    EXPECT_TRUE(minha);
    parar = true;
    escritor.reset();
    EXPECT_GT(partes.load(), 1);
}

}  // namespace
}  // namespace sc::test
