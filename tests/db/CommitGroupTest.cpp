#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/CommitGroup.h"
#include "support/TestDatabase.h"

namespace sc::db {
namespace {

using test::TestDatabase;

void WaitFor(const std::function<bool()>& ready) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(ready());
}

class CommitGroupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TestDatabase>(TestDatabase::Options{.schema = false});
        db_->Run("CREATE TABLE ROWS_ (ID INTEGER NOT NULL UNIQUE, TX BIGINT);");
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override { db_->Connect().Execute("DELETE FROM ROWS_"); }

    static CommitGroup::Work Insert(int id) {
        return [id](Connection& con) -> std::optional<std::int64_t> {
            con.Run("INSERT INTO ROWS_ (ID, TX) VALUES (:id, CURRENT_TRANSACTION)", {{"id", id}});
            return id;
        };
    }

    // Runs `works` from threads of their own, in this order, while the first one's commit waits for the
    // others to be queued behind it: the first commits alone, the others form the next group. Gives
    // each writer's failure text, empty for none ("found" or "unknown" after a failed commit that
    // the group settled).
    static std::vector<std::string> RunQueued(CommitGroup& group, std::atomic<bool>& release,
                                              const std::vector<CommitGroup::Work>& works) {
        std::vector<std::string> failures(works.size());
        std::vector<std::thread> writers;
        for (std::size_t i = 0; i < works.size(); ++i) {
            writers.emplace_back([&, i] {
                Connection con = db_->Connect();
                try {
                    const auto outcome = group.Run(con, works[i]);
                    if (outcome.failedCommit) failures[i] = outcome.unknown ? "unknown" : "found";
                } catch (const std::exception& e) {
                    failures[i] = e.what();
                }
            });
            // In arrival order: the next writer starts once this one is in the queue.
            WaitFor([&] { return group.Queued() == i + 1; });
        }
        release = true;
        for (auto& w : writers) w.join();
        return failures;
    }

    static std::vector<std::pair<int, std::int64_t>> Rows() {
        std::vector<std::pair<int, std::int64_t>> rows;
        for (const auto& row : db_->Connect().Query("SELECT ID, TX FROM ROWS_ ORDER BY ID"))
            rows.emplace_back(static_cast<int>(row[0].AsInt()), row[1].AsInt());
        return rows;
    }

    static std::unique_ptr<TestDatabase> db_;
};

std::unique_ptr<TestDatabase> CommitGroupTest::db_;

// The first commit waits until the others are queued; `holding`, when given, tells that it waits.
CommitGroup::Commit HeldFirst(std::atomic<bool>& release, std::function<void(Transaction&)> later,
                              std::atomic<bool>* holding = nullptr) {
    return [&release, later, holding, first = std::make_shared<std::atomic<bool>>(true)](Transaction& tx) {
        if (first->exchange(false)) {
            if (holding) *holding = true;
            WaitFor([&] { return release.load(); });
            tx.Commit();
        } else {
            later(tx);
        }
    };
}

TEST_F(CommitGroupTest, WritersQueuedDuringACommitShareOneTransactionAndARefusalUndoesOnlyItsOwnRow) {
    std::atomic<bool> release{false};
    CommitGroup group({}, HeldFirst(release, [](Transaction& tx) { tx.Commit(); }));
    const auto failures = RunQueued(group, release, {Insert(1), Insert(2), Insert(3), Insert(2), Insert(4)});
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    EXPECT_EQ(failures[2], "");
    EXPECT_NE(failures[3], "");  // the unique key
    EXPECT_EQ(failures[4], "");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[i].first, i + 1);
    EXPECT_NE(rows[0].second, rows[1].second);
    EXPECT_EQ(rows[1].second, rows[2].second);
    EXPECT_EQ(rows[2].second, rows[3].second);
}

// A group that cannot commit, or whose member leaves something of its failure behind, answers every
// member with that failure and leaves none of their rows.
TEST_F(CommitGroupTest, AGroupThatFailsAnswersEveryMemberAsFailedAndLeavesNoRow) {
    struct Case {
        const char* name;
        std::function<void(Transaction&)> commit;
        CommitGroup::Work third;
    };
    const Case cases[] = {
        {"the commit fails", [](Transaction&) { throw DbError("the network went away"); }, Insert(3)},
        {"a member spoils the transaction", [](Transaction& tx) { tx.Commit(); },
         [](Connection& con) -> std::optional<std::int64_t> {
             Insert(3)(con);
             try {
                 throw DbError("the network went away");
             } catch (const DbError&) {
                 throw CommitGroup::Spoiled(std::current_exception());
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_->Connect().Execute("DELETE FROM ROWS_");
        std::atomic<bool> release{false};
        CommitGroup group({}, HeldFirst(release, c.commit));
        const auto failures = RunQueued(group, release, {Insert(1), Insert(2), c.third, Insert(4)});
        EXPECT_EQ(failures[0], "");
        for (std::size_t i = 1; i < failures.size(); ++i) EXPECT_EQ(failures[i], "the network went away");
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].first, 1);
    }
}

// A commit whose acknowledgement is lost after the rows were stored: the group's rows are looked for in
// one question, and each member learns whether its own is there.
TEST_F(CommitGroupTest, AFailedCommitLooksForTheWholeGroupsRowsOnceAndAnswersEachMember) {
    struct Case {
        const char* name;
        bool stored;         // whether the commit happened before its failure
        bool canTell;        // whether the rows can be looked for
        const char* answer;  // to each member whose row was written
    };
    const Case cases[] = {
        {"stored, its acknowledgement lost", true, true, "found"},
        {"not stored", false, true, "lost"},
        {"the database cannot tell", true, false, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_->Connect().Execute("DELETE FROM ROWS_");
        std::atomic<bool> release{false};
        std::vector<std::vector<std::int64_t>> asked;
        const auto find =
            [&](const std::vector<std::int64_t>& keys) -> std::optional<std::vector<std::int64_t>> {
            asked.push_back(keys);
            if (!c.canTell) return std::nullopt;
            std::vector<std::int64_t> there;
            for (const auto& row : Rows())
                if (std::find(keys.begin(), keys.end(), row.first) != keys.end()) there.push_back(row.first);
            return there;
        };
        const bool stored = c.stored;
        const auto lost = [stored](Transaction& tx) {
            if (stored) tx.Commit();
            throw DbError("lost");
        };
        CommitGroup group({}, HeldFirst(release, lost), {}, find);
        const auto answers =
            RunQueued(group, release, {Insert(1), Insert(2), Insert(3), Insert(2), Insert(4)});
        EXPECT_EQ(answers[0], "");
        EXPECT_EQ(answers[1], c.answer);
        EXPECT_EQ(answers[2], c.answer);
        EXPECT_NE(answers[3], "");  // the unique key: its own refusal
        EXPECT_NE(answers[3], c.answer);
        EXPECT_EQ(answers[4], c.answer);
        // One question for the group, with the rows its members wrote: not the refused one's.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], (std::vector<std::int64_t>{2, 3, 4}));
    }
}

// With room for two groups, a writer that comes while one group commits starts its own at once.
TEST_F(CommitGroupTest, WithRoomForTwoGroupsAWriterDoesNotWaitForTheOtherCommit) {
    std::atomic<bool> release{false}, holding{false};
    CommitGroup group({}, HeldFirst(release, [](Transaction& tx) { tx.Commit(); }, &holding), {.groups = 2});
    std::thread first([&] {
        Connection con = db_->Connect();
        group.Run(con, Insert(1));
    });
    // Inside its commit, not only queued: otherwise the second writer's commit could be the one held.
    WaitFor([&] { return holding.load(); });
    Connection con = db_->Connect();
    group.Run(con, Insert(2));  // the first one's commit is still held
    EXPECT_EQ(Rows().size(), 1u);
    release = true;
    first.join();
    EXPECT_EQ(Rows().size(), 2u);
}

}  // namespace
}  // namespace sc::db
