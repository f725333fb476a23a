/*
 * Exercises the process-wide Pool against two real test databases, each with a WHICH row naming it
 * and a ROWS_ table. SetUpTestSuite creates both databases once. Every test starts and ends with
 * Pool::Clear, so no attachment carries over between tests, and SetUp empties ROWS_. Attachments
 * are told apart by CURRENT_CONNECTION, which shows whether Acquire reused an idle attachment or
 * opened a new one after release, expiry, rollback, a server-side kill or concurrent use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "db/Pool.h"
#include "support/TestDatabase.h"

namespace sc::db {
namespace {

using test::TestDatabase;

// The server's id for this attachment. Two leases reporting the same id hold one server
// attachment.
std::int64_t AttachmentId(Connection& c) {
    return c.QueryOne("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->operator[](0).AsInt();
}

class PoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With schema off, each database holds only the two tables created here.
        for (auto* db : {&first_, &second_}) {
            *db = std::make_unique<TestDatabase>(TestDatabase::Options{.schema = false});
            (*db)->Run("CREATE TABLE WHICH (NAME VARCHAR(10)); CREATE TABLE ROWS_ (ID INTEGER);");
        }
        first_->Run("INSERT INTO WHICH VALUES ('first');");
        second_->Run("INSERT INTO WHICH VALUES ('second');");
    }
    static void TearDownTestSuite() {
        first_.reset();
        second_.reset();
    }
    void SetUp() override {
        Pool::Instance().Clear();
        // ROWS_ is emptied through the database's own connection, not a lease, so the pool holds
        // nothing when the test begins.
        first_->Connect().Execute("DELETE FROM ROWS_");
    }
    void TearDown() override { Pool::Instance().Clear(); }

    // Shared by every test in the suite; they are created in SetUpTestSuite and destroyed in
    // TearDownTestSuite.
    static std::unique_ptr<TestDatabase> first_, second_;
};

std::unique_ptr<TestDatabase> PoolTest::first_, PoolTest::second_;

TEST_F(PoolTest, ReleasedAttachmentIsReusedBySameParametersOnly) {
    auto& pool = Pool::Instance();
    std::int64_t id = 0;
    {
        auto lease = pool.Acquire(first_->Params());
        id = AttachmentId(*lease);
        // IdleCount() with no argument counts every pooled attachment; the one held by the lease
        // is not idle.
        EXPECT_EQ(pool.IdleCount(), 0u);
    }
    // Ending the lease returns its attachment to the idle list for these parameters.
    EXPECT_EQ(pool.IdleCount(first_->Params()), 1u);
    {
        auto lease = pool.Acquire(first_->Params());
        EXPECT_EQ(AttachmentId(*lease), id);
        // Held by this lease: another user gets an attachment of its own.
        auto other = pool.Acquire(first_->Params());
        EXPECT_NE(AttachmentId(*other), id);
    }
    // Both attachments end up idle: a young attachment is kept on release, not closed.
    EXPECT_EQ(pool.IdleCount(first_->Params()), 2u);
}

// An attachment past its lifetime is closed when its user is done with it, so the cached statements'
// locks on the back office's tables never last long.
TEST_F(PoolTest, AttachmentPastItsLifetimeIsClosedOnRelease) {
    auto& pool = Pool::Instance();
    std::int64_t id = 0;
    {
        auto lease = pool.Acquire(first_->Params());
        id = AttachmentId(*lease);
        // The lifetime drops to zero while the lease is held, so at release the attachment is
        // already past it.
        pool.SetMaxLifetime(std::chrono::steady_clock::duration::zero());
    }
    pool.SetMaxLifetime(std::chrono::minutes(10));
    EXPECT_EQ(pool.IdleCount(first_->Params()), 0u);
    // The closed attachment left nothing idle, so Acquire opens a fresh one with a different id.
    EXPECT_NE(AttachmentId(*pool.Acquire(first_->Params())), id);
    EXPECT_EQ(pool.IdleCount(first_->Params()), 1u) << "a young attachment goes back to the pool";
}

// Changing any setting between two operations reaches the new database at once.
TEST_F(PoolTest, ChangedSettingsReachTheNewDatabaseAtOnce) {
    auto& pool = Pool::Instance();
    ConnectionParams params = first_->Params();
    EXPECT_EQ(pool.Acquire(params)->QueryOne("SELECT NAME FROM WHICH")->operator[](0).AsString(), "first");
    // Only the database changes, so Acquire must attach to the new database rather than reuse an
    // idle attachment of the old one.
    params.database = second_->Params().database;
    EXPECT_EQ(pool.Acquire(params)->QueryOne("SELECT NAME FROM WHICH")->operator[](0).AsString(), "second");
    params.database = first_->Params().database;
    EXPECT_EQ(pool.Acquire(params)->QueryOne("SELECT NAME FROM WHICH")->operator[](0).AsString(), "first");

    params.database += ".nowhere";
    // A database that does not exist makes Acquire throw rather than hand back an attachment of
    // another database.
    EXPECT_THROW(pool.Acquire(params), DbError);
}

TEST_F(PoolTest, WhateverAUserLeftOpenIsRolledBackOnRelease) {
    auto& pool = Pool::Instance();
    {
        // Declared before the lease, so it is destroyed after it: locals die in reverse order.
        std::optional<Transaction> forgotten;
        auto lease = pool.Acquire(first_->Params());
        forgotten.emplace(lease->Begin());
        lease->Execute("INSERT INTO ROWS_ VALUES (1)");
        // lease ends first: the open transaction goes with it
    }
    auto lease = pool.Acquire(first_->Params());
    EXPECT_FALSE(lease->InTransaction());
    // The uncommitted insert was rolled back, so ROWS_ is empty.
    EXPECT_EQ(lease->Query("SELECT ID FROM ROWS_").Size(), 0u);
}

TEST_F(PoolTest, BrokenAttachmentIsDroppedAndTheNextOperationReconnects) {
    auto& pool = Pool::Instance();
    std::int64_t killed = 0;
    {
        auto lease = pool.Acquire(first_->Params());
        killed = AttachmentId(*lease);
        auto tx = lease->Begin();
        // Ends the leased attachment from another connection while its transaction is open.
        first_->Connect().Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :id",
                                  {{"id", killed}});
        EXPECT_THROW(lease->Execute("INSERT INTO ROWS_ VALUES (1)"), DbError);
        EXPECT_TRUE(lease->IsBroken());
    }
    // A broken attachment is dropped, not returned to the idle list.
    EXPECT_EQ(pool.IdleCount(first_->Params()), 0u);
    auto lease = pool.Acquire(first_->Params());
    EXPECT_NE(AttachmentId(*lease), killed);
}

TEST_F(PoolTest, IdleAttachmentEndedByTheServerIsReplacedTransparently) {
    auto& pool = Pool::Instance();
    std::int64_t killed = 0;
    {
        auto lease = pool.Acquire(first_->Params());
        killed = AttachmentId(*lease);
    }
    // This time the attachment is killed while idle in the pool, with no lease holding it.
    first_->Connect().Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :id", {{"id", killed}});
    auto lease = pool.Acquire(first_->Params());
    EXPECT_NE(AttachmentId(*lease), killed);
}

// No two threads ever hold one attachment: each records the attachment it holds while it works.
TEST_F(PoolTest, ThreadsNeverShareAnAttachment) {
    auto& pool = Pool::Instance();
    constexpr int kThreads = 8, kRounds = 150;
    std::mutex mutex;
    std::set<std::int64_t> inUse;
    std::set<std::int64_t> everUsed;
    std::atomic<int> clashes{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                try {
                    auto lease = pool.Acquire(first_->Params());
                    const std::int64_t id = AttachmentId(*lease);
                    {
                        std::lock_guard lock(mutex);
                        // An id already in inUse means two threads hold one attachment at once.
                        if (!inUse.insert(id).second) ++clashes;
                        everUsed.insert(id);
                    }
                    // t * kRounds + i is unique per round, from 0 to 1199, so the final count
                    // catches lost inserts.
                    lease->Execute("INSERT INTO ROWS_ VALUES (:id)", {{"id", t * kRounds + i}});
                    // Every tenth round also opens a transaction that ends with tx, before the
                    // lease is released.
                    if (i % 10 == 0) {
                        auto tx = lease->Begin();
                        lease->Execute("UPDATE ROWS_ SET ID = ID WHERE ID = :id", {{"id", t * kRounds + i}});
                    }
                    {
                        std::lock_guard lock(mutex);
                        inUse.erase(id);
                    }
                } catch (const DbError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    // The pool opens no more attachments than threads that can hold one at a time.
    EXPECT_LE(everUsed.size(), static_cast<std::size_t>(kThreads));
    EXPECT_LE(pool.IdleCount(first_->Params()), static_cast<std::size_t>(kThreads));
    // 8 threads times 150 rounds gives 1200 rows, one per round.
    EXPECT_EQ(first_->Connect().QueryOne("SELECT COUNT(*) FROM ROWS_")->operator[](0).AsInt(),
              kThreads * kRounds);
}

}  // namespace
}  // namespace sc::db
