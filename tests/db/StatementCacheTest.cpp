#include <gtest/gtest.h>

#include <string>

#include "db/StatementCache.h"

namespace sc::db {
namespace {

// Entries without engine handles: what the cache keeps and drops is seen through Find alone.
Prepared Entry(const std::string& key, unsigned type = 0) {
    Prepared p;
    p.key = key;
    p.type = type;
    return p;
}

std::string Key(std::size_t i) {
    return "R select " + std::to_string(i) + " from RDB$DATABASE";
}

void Fill(StatementCache& cache) {
    for (std::size_t i = 0; i < StatementCache::kCapacity; ++i) cache.Keep(Entry(Key(i)));
}

TEST(StatementCache, KeepsByTextAndFindsTheSameEntry) {
    StatementCache cache;
    EXPECT_EQ(cache.Find("P select 1"), nullptr);
    Prepared* kept = cache.Keep(Entry("P select 1", 7));
    EXPECT_EQ(cache.Find("P select 1"), kept);
    EXPECT_EQ(kept->type, 7u);
    EXPECT_EQ(cache.Find("R select 1"), nullptr);  // the same text prepared without parameters is another
}

TEST(StatementCache, TheLeastRecentlyUsedGoesWhenFull) {
    StatementCache cache;
    Fill(cache);
    Prepared* used = cache.Find(Key(0));  // the oldest, used again: now the most recent
    ASSERT_NE(used, nullptr);
    cache.Keep(Entry("R one more"));
    EXPECT_EQ(cache.Find(Key(0)), used);  // still there, at the same place
    EXPECT_EQ(cache.Find(Key(1)), nullptr);  // the least recently used went
    for (std::size_t i = 2; i < StatementCache::kCapacity; ++i) EXPECT_NE(cache.Find(Key(i)), nullptr) << i;
    EXPECT_NE(cache.Find("R one more"), nullptr);
}

TEST(StatementCache, ForgetAndClearDropEntries) {
    StatementCache cache;
    Fill(cache);
    cache.Forget(cache.Find(Key(5)), true);
    EXPECT_EQ(cache.Find(Key(5)), nullptr);
    cache.Forget(nullptr, true);  // nothing of the cache: nothing changes
    EXPECT_NE(cache.Find(Key(6)), nullptr);

    Prepared* keep = cache.Find(Key(9));
    cache.Clear(true, keep);
    EXPECT_EQ(cache.Find(Key(9)), keep);
    EXPECT_EQ(cache.Find(Key(6)), nullptr);
    cache.Clear(false);
    EXPECT_EQ(cache.Find(Key(9)), nullptr);

    // Emptied, it fills again to its capacity without dropping anything.
    Fill(cache);
    for (std::size_t i = 0; i < StatementCache::kCapacity; ++i) EXPECT_NE(cache.Find(Key(i)), nullptr) << i;
}

}  // namespace
}  // namespace sc::db
