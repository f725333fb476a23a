#include <gtest/gtest.h>

#include "db/Pool.h"
#include "support/TestDatabase.h"

namespace sc::test {
namespace {

// The fixture scripts load through the data layer's script runner into a WIN1252 database.
TEST(TestDatabase, LoadsTheFixtureSchemaAndSampleRows) {
    TestDatabase db(TestDatabase::Options{.sample = true});
    auto c = db.Connect();
    EXPECT_EQ(c.QueryOne("SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE")->operator[](0).AsString(),
              "WIN1252");
    EXPECT_GT(
        c.QueryOne("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0")->operator[](0).AsInt(),
        30);
    EXPECT_GT(c.QueryOne("SELECT COUNT(*) FROM TB_PRODUTO")->operator[](0).AsInt(), 0);
    EXPECT_FALSE(
        c.Query("SELECT * FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'SP_RECEBIMENTO_ABERTO'").Empty());
}

// A script that changes a table runs while pooled attachments are idle with statements prepared on it.
TEST(TestDatabase, RunChangesTablesThatIdlePooledAttachmentsHavePrepared) {
    TestDatabase db(TestDatabase::Options{.schema = false});
    db.Run("CREATE TABLE T (A INTEGER);");
    db::Pool::Instance().Acquire(db.Params())->Query("SELECT A FROM T");
    EXPECT_NO_THROW(db.Run("DROP TABLE T;"));
}

}  // namespace
}  // namespace sc::test
