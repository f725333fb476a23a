/*
 * Exercises the database connection layer against a real test database: named parameter binding,
 * the kind, scale and value reported for each column type, text transliteration, blobs, statements
 * that commit on their own versus explicit transactions, lock conflicts and errors sorted by kind,
 * scripts, error handlers, re-attaching after the server ends an attachment, and building the
 * attach string. One TestDatabase serves the whole suite and gets the KINDS and ITEMS tables and
 * the GEN_ITEMS sequence once, in SetUpTestSuite. Before each test only ITEMS is emptied; tests
 * that write KINDS empty it themselves because several insert ID 1. Tests open fresh connections
 * through Connect, and many use a second connection to check what the first one has committed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "db/Connection.h"
#include "db/Database.h"
#include "support/TcpProxy.h"
#include "support/TestDatabase.h"

namespace sc::db {
namespace {

using test::TestDatabase;

class ConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TestDatabase>(TestDatabase::Options{.schema = false});
        db_->Run(R"(
            CREATE TABLE KINDS (
                ID INTEGER NOT NULL PRIMARY KEY,
                C_SMALL SMALLINT, C_INT INTEGER, C_BIG BIGINT,
                C_NUM NUMERIC(15,2), C_DEC DECIMAL(18,4),
                C_FLOAT FLOAT, C_DOUBLE DOUBLE PRECISION, C_BOOL BOOLEAN,
                C_DATE DATE, C_TIME TIME, C_TS TIMESTAMP,
                C_CHAR CHAR(5), C_VARCHAR VARCHAR(40), C_OCTETS VARCHAR(8) CHARACTER SET OCTETS,
                C_MEMO BLOB SUB_TYPE TEXT, C_BIN BLOB SUB_TYPE BINARY);
            CREATE TABLE ITEMS (
                ID INTEGER NOT NULL,
                CODE VARCHAR(20),
                NOTE VARCHAR(100),
                CONSTRAINT PK_ITEMS PRIMARY KEY (ID),
                CONSTRAINT UQ_ITEMS_CODE UNIQUE (CODE));
            CREATE SEQUENCE GEN_ITEMS;
        )");
    }
    static void TearDownTestSuite() { db_.reset(); }

    // Only ITEMS is cleared here, so a test that writes rows with fixed IDs into KINDS must delete
    // from KINDS first or it hits the primary key.
    void SetUp() override { Connect().Execute("DELETE FROM ITEMS"); }

    // Every call attaches a new connection, which is how tests get an independent reader or a
    // second session to hold or contend for a lock.
    static Connection Connect() { return db_->Connect(); }

    static std::unique_ptr<TestDatabase> db_;
};

std::unique_ptr<TestDatabase> ConnectionTest::db_;

TEST_F(ConnectionTest, NamedParametersBindOneValueToEveryOccurrence) {
    auto c = Connect();
    // `:a` and `:A` are both bound by "a", and "NAME" binds `:name`, so parameter names match
    // without regard to case; `':b'` inside a quoted literal and `:c`, `:d` inside comments must
    // not count as parameters, or binding would fail for lack of values.
    const Row row = *c.QueryOne(
        "SELECT CAST(:a AS INTEGER) + CAST(:A AS INTEGER) AS TWICE, ':b' AS LITERAL, CAST(:name AS "
        "VARCHAR(10)) AS NAME /* :c */ "
        "FROM RDB$DATABASE -- :d",
        {{"a", 21}, {"NAME", "x:y"}});
    // 21 bound once and added to itself gives 42, which shows that one value reaches every
    // occurrence of the name.
    EXPECT_EQ(row["TWICE"].AsInt(), 42);
    EXPECT_EQ(row["LITERAL"].AsString(), ":b");
    // The label lookup ignores case: the column is labelled NAME and is read here as "name".
    EXPECT_EQ(row["name"].AsString(), "x:y");

    // A parameter that gets no value throws DbError instead of binding NULL, and a value for some
    // other name does not fill it.
    EXPECT_THROW(c.Query("SELECT 1 FROM RDB$DATABASE WHERE 1 = :missing", {{"other", 1}}), DbError);
}

TEST_F(ConnectionTest, ParameterValuesNeverChangeTheStatement) {
    auto c = Connect();
    // If this text were pasted into the SQL it would close the VALUES list and add a DELETE;
    // reading it back unchanged at 290 shows that it travelled as a bound value.
    const std::string hostile = "x'); DELETE FROM ITEMS; --";
    c.Execute("INSERT INTO ITEMS (ID, CODE, NOTE) VALUES (:id, :code, :note)",
              {{"id", 1}, {"code", "A"}, {"note", hostile}});
    // A value that looks like a parameter name is stored as plain text and not bound again, and
    // nullptr binds SQL NULL.
    c.Execute("INSERT INTO ITEMS (ID, CODE, NOTE) VALUES (:id, :code, :note)",
              {{"id", 2}, {"code", ":code"}, {"note", nullptr}});
    const ResultSet rows = c.Query("SELECT ID, CODE, NOTE FROM ITEMS ORDER BY ID");
    ASSERT_EQ(rows.Size(), 2u);
    EXPECT_EQ(rows[0]["NOTE"].AsString(), hostile);
    EXPECT_EQ(rows[1]["CODE"].AsString(), ":code");
    EXPECT_TRUE(rows[1]["NOTE"].IsNull());
}

// One prepared statement run again and again, each run's values of another shape than the last (null
// or not, short or long text, number or text for the same parameter): every row holds its own values.
TEST_F(ConnectionTest, ARepeatedStatementKeepsEachRunsValues) {
    struct Run {
        Value code, note;
    };
    const std::string longNote(100, 'n');
    // Each run changes the shape of a value from the run before: NULL to text, short text to 100
    // characters, text to the empty string, and the number 42 into the VARCHAR CODE column, which
    // is compared back through AsString.
    const std::vector<Run> runs{
        {Value("a"), Value()},
        {Value("b"), Value("short")},
        {Value("c"), Value(longNote)},
        {Value("d"), Value("x")},
        {Value(), Value("")},
        {Value(std::int64_t{42}), Value("pão")},
        {Value("f"), Value(std::string(17, 'z'))},
        {Value("g"), Value(std::string(16, 'y'))},
        {Value("h"), Value()},
    };
    auto c = Connect();
    for (std::size_t i = 0; i < runs.size(); ++i)
        c.Execute("INSERT INTO ITEMS (ID, CODE, NOTE) VALUES (:id, :code, :note)",
                  {{"id", static_cast<std::int64_t>(i)}, {"code", runs[i].code}, {"note", runs[i].note}});
    const ResultSet rows = c.Query("SELECT CODE, NOTE FROM ITEMS ORDER BY ID");
    ASSERT_EQ(rows.Size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        // NULL and the empty string are told apart only through IsNull, because both read back
        // through AsString as "".
        EXPECT_EQ(rows[i]["CODE"].IsNull(), runs[i].code.IsNull());
        EXPECT_EQ(rows[i]["CODE"].AsString(), runs[i].code.AsString());
        EXPECT_EQ(rows[i]["NOTE"].IsNull(), runs[i].note.IsNull());
        EXPECT_EQ(rows[i]["NOTE"].AsString(), runs[i].note.AsString());
    }
    // A text longer than its column is still refused, whatever room the message gave it.
    EXPECT_THROW(c.Execute("INSERT INTO ITEMS (ID, CODE, NOTE) VALUES (:id, :code, :note)",
                           {{"id", 100}, {"code", std::string(21, 'w')}, {"note", "n"}}),
                 DbError);
}

// Every column kind the JSON row encoder distinguishes, with a value and with NULL.
TEST_F(ConnectionTest, ReportsEveryColumnKindWithValueAndNull) {
    auto c = Connect();
    c.Execute("DELETE FROM KINDS");
    const Timestamp ts{Date{2021, 8, 25}, Time{12, 30, 15, 0}};
    // 9007199254740993 is 2^53 + 1, one past the largest integer a double holds exactly, so C_BIG
    // must come back as an integer and not pass through a floating-point value.
    c.Execute(
        "INSERT INTO KINDS VALUES (1, :small, :int, :big, :num, :dec, :flt, :dbl, :bool, :date, :time, :ts, "
        ":chr, :vc, :oct, :memo, :bin)",
        {{"small", -12},
         {"int", 123456},
         {"big", 9007199254740993LL},
         {"num", 12.5},
         {"dec", "-3.1416"},
         {"flt", 1.1},
         {"dbl", 0.1},
         {"bool", true},
         {"date", Date{2021, 8, 25}},
         {"time", Time{23, 59, 58, 1234}},
         {"ts", ts},
         {"chr", "ab"},
         {"vc", "São Paulo"},
         {"oct", Bytes{std::string("\x00\xff\x10", 3)}},
         {"memo", "linha 1\nlinha 2"},
         {"bin", Bytes{std::string("\x89PNG\x00\x01", 6)}}});
    c.Execute("INSERT INTO KINDS (ID) VALUES (2)");
    const ResultSet rows = c.Query("SELECT * FROM KINDS ORDER BY ID");
    ASSERT_EQ(rows.Size(), 2u);

    struct Expect {
        const char* column;
        ColumnKind kind;
        Value value;
        // Scale stays 0 except for the NUMERIC(15,2) and DECIMAL(18,4) columns, which must report
        // their declared scales.
        int scale = 0;
    };
    // C_DEC was bound as the text "-3.1416" and is expected back as the number -3.1416; C_OCTETS,
    // a VARCHAR with CHARACTER SET OCTETS, is reported as Binary and not as Text.
    const Expect expected[] = {
        {"C_SMALL", ColumnKind::Integer, -12},
        {"C_INT", ColumnKind::Integer, 123456},
        {"C_BIG", ColumnKind::Integer, 9007199254740993LL},
        {"C_NUM", ColumnKind::Decimal, 12.5, 2},
        {"C_DEC", ColumnKind::Decimal, -3.1416, 4},
        {"C_FLOAT", ColumnKind::Float, 1.1},
        {"C_DOUBLE", ColumnKind::Float, 0.1},
        {"C_BOOL", ColumnKind::Boolean, true},
        {"C_DATE", ColumnKind::Date, Date{2021, 8, 25}},
        {"C_TIME", ColumnKind::Time, Time{23, 59, 58, 1234}},
        {"C_TS", ColumnKind::Timestamp, ts},
        {"C_CHAR", ColumnKind::Text, "ab"},  // CHAR padding is not data
        {"C_VARCHAR", ColumnKind::Text, "São Paulo"},
        {"C_OCTETS", ColumnKind::Binary, Bytes{std::string("\x00\xff\x10", 3)}},
        {"C_MEMO", ColumnKind::TextBlob, "linha 1\nlinha 2"},
        {"C_BIN", ColumnKind::Binary, Bytes{std::string("\x89PNG\x00\x01", 6)}},
    };
    const auto& columns = rows.Columns();
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.column);
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const Column& col) { return col.label == e.column; });
        ASSERT_NE(it, columns.end());
        EXPECT_EQ(it->kind, e.kind);
        EXPECT_EQ(it->scale, e.scale);
        // Every column of SELECT * must name KINDS as its relation.
        EXPECT_EQ(it->relation, "KINDS");
        EXPECT_EQ(rows[0][e.column], e.value);
        EXPECT_TRUE(rows[1][e.column].IsNull());
    }
    EXPECT_EQ(rows[1]["c_int"].AsInt(), 0);  // NULL read as a number is 0
    // A NULL text reads as an empty string, just as a NULL number reads as 0.
    EXPECT_EQ(rows[1]["C_VARCHAR"].AsString(), "");
}

// The database keeps WIN1252; the connection speaks UTF-8: each accented letter crosses a real
// transliteration both ways and is stored as one byte.
TEST_F(ConnectionTest, AccentedTextRoundTripsThroughWin1252Database) {
    auto c = Connect();
    c.Execute("DELETE FROM KINDS");
    // 25 characters in UTF-8, where several take more than one byte; the CHARS and BYTES checks at
    // 414 and 415 both expect 25, one byte per character in the WIN1252 database.
    const std::string text = "Ação, pão & café: € 5 – ü";
    // 70000 'a' plus "ção" (3 characters) plus CR, LF, two quotes and "fim" (7 characters) gives
    // the expected 70010 bytes at 416.
    const std::string memo = std::string(70000, 'a') + "ção\r\n\"fim\"";
    c.Execute("INSERT INTO KINDS (ID, C_VARCHAR, C_MEMO) VALUES (1, :t, :m)", {{"t", text}, {"m", memo}});
    const Row row = *c.QueryOne(
        "SELECT C_VARCHAR, C_MEMO, OCTET_LENGTH(C_VARCHAR) AS BYTES, OCTET_LENGTH(C_MEMO) AS MEMO_BYTES, "
        "CHAR_LENGTH(C_VARCHAR) AS CHARS FROM KINDS WHERE C_VARCHAR = :t",
        {{"t", text}});
    EXPECT_EQ(row["C_VARCHAR"].AsString(), text);
    EXPECT_EQ(row["C_MEMO"].AsString(), memo);
    EXPECT_EQ(row["CHARS"].AsInt(), 25);
    EXPECT_EQ(row["BYTES"].AsInt(), 25);
    EXPECT_EQ(row["MEMO_BYTES"].AsInt(), 70000 + 3 + 7);

    // A character that WIN1252 cannot hold is refused, not stored as something else.
    EXPECT_THROW(c.Execute("UPDATE KINDS SET C_VARCHAR = :t", {{"t", "日本"}}), DbError);
}

TEST_F(ConnectionTest, BinaryBlobsReadAndWriteWhole) {
    auto c = Connect();
    c.Execute("DELETE FROM KINDS");
    std::string bytes;
    // 7 is odd, so every 256 consecutive values of i give all 256 byte values, zero included; a
    // blob handled as a C string would stop at the first zero.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    c.Execute("INSERT INTO KINDS (ID, C_BIN) VALUES (1, :b)", {{"b", Bytes{bytes}}});
    // An empty Bytes value must read back equal to an empty Bytes value.
    c.Execute("INSERT INTO KINDS (ID, C_BIN) VALUES (2, :b)", {{"b", Bytes{}}});
    const ResultSet rows = c.Query("SELECT C_BIN FROM KINDS ORDER BY ID");
    ASSERT_EQ(rows.Size(), 2u);
    EXPECT_EQ(rows[0][0], Value(Bytes{bytes}));
    EXPECT_EQ(rows[1][0], Value(Bytes{}));
}

TEST_F(ConnectionTest, EachStatementCommitsOnItsOwn) {
    auto writer = Connect();
    auto reader = Connect();
    // With no Begin this insert commits by itself, so the other connection sees it at once.
    writer.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
    EXPECT_EQ(reader.Query("SELECT ID FROM ITEMS").Size(), 1u);
    // Execute returns the number of rows affected: 1 for the existing row, 0 at 442 for an ID that
    // is absent.
    EXPECT_EQ(writer.Execute("UPDATE ITEMS SET NOTE = 'x' WHERE ID = 1"), 1);
    EXPECT_EQ(reader.QueryOne("SELECT NOTE FROM ITEMS")->operator[](0).AsString(), "x");
    EXPECT_EQ(writer.Execute("DELETE FROM ITEMS WHERE ID = 99"), 0);
}

TEST_F(ConnectionTest, ExplicitTransactionCommitsTogetherOrRollsBackOnException) {
    auto writer = Connect();
    auto reader = Connect();
    try {
        // The exception leaves this scope with tx never committed, and destroying it rolls the
        // insert back, as 457 and 458 confirm.
        auto tx = writer.Begin();
        writer.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
        EXPECT_TRUE(writer.InTransaction());
        EXPECT_EQ(writer.Query("SELECT ID FROM ITEMS").Size(), 1u);  // seen inside
        EXPECT_EQ(reader.Query("SELECT ID FROM ITEMS").Size(), 0u);  // not outside
        throw std::runtime_error("order routine failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(writer.InTransaction());
    EXPECT_EQ(writer.Query("SELECT ID FROM ITEMS").Size(), 0u);

    {
        auto tx = writer.Begin();
        writer.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
        writer.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (2, 'B')");
        tx.Commit();
        // Committing a transaction a second time throws DbError.
        EXPECT_THROW(tx.Commit(), DbError);
    }
    EXPECT_EQ(reader.Query("SELECT ID FROM ITEMS").Size(), 2u);
}

// A row the back office keeps locked must not hold a statement that commits on its own forever.
TEST_F(ConnectionTest, StatementOnItsOwnGivesUpOnALockedRecordAfterItsTimeout) {
    auto first = Connect();
    auto second = Connect();
    first.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
    // The open transaction keeps the updated row locked against the second connection until
    // holding.Commit at 488.
    auto holding = first.Begin();
    first.Execute("UPDATE ITEMS SET NOTE = 'first' WHERE ID = 1");

    const int before = StatementLockTimeout();
    // The lock timeout is a global setting, so its earlier value is saved and restored at 486;
    // ADD_FAILURE is used instead of FAIL so that the restore still runs.
    SetStatementLockTimeout(1);
    try {
        second.Execute("UPDATE ITEMS SET NOTE = 'second' WHERE ID = 1");
        ADD_FAILURE() << "the update should have given up on the locked record";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::RecordLocked) << e.what();
    }
    SetStatementLockTimeout(before);
    // The statement that gave up leaves no transaction open on its connection.
    EXPECT_FALSE(second.InTransaction());
    holding.Commit();
    second.Execute("UPDATE ITEMS SET NOTE = 'second' WHERE ID = 1");
    EXPECT_EQ(first.QueryOne("SELECT NOTE FROM ITEMS")->operator[](0).AsString(), "second");
}

TEST_F(ConnectionTest, RecordLockedWhenTwoConnectionsUpdateOneRowWithoutWaiting) {
    auto first = Connect();
    auto second = Connect();
    first.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
    auto holding = first.Begin();
    first.Execute("UPDATE ITEMS SET NOTE = 'first' WHERE ID = 1");

    // With wait = false the conflict is reported at once instead of waiting for the lock holder.
    auto tx = second.Begin(TransactionOptions{.wait = false});
    try {
        second.Execute("UPDATE ITEMS SET NOTE = 'second' WHERE ID = 1");
        FAIL() << "the second update should have been refused";
    } catch (const DbError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::RecordLocked) << e.what();
        EXPECT_NE(std::string(e.what()).find("update conflicts with concurrent update"), std::string::npos)
            << e.what();
        EXPECT_NE(e.Code(), 0);
    }
    // The refused transaction is rolled back first, so the read at 512 sees the value that the
    // first connection committed.
    tx.Rollback();
    holding.Commit();
    EXPECT_EQ(second.QueryOne("SELECT NOTE FROM ITEMS")->operator[](0).AsString(), "first");
}

TEST_F(ConnectionTest, UniqueKeyViolationNamesTheConstraint) {
    auto c = Connect();
    c.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
    struct Case {
        const char* sql;
        const char* constraint;
    };
    // The first case duplicates the primary key and the second the unique CODE; Constraint must
    // name whichever one was hit.
    for (const Case& k : {Case{"INSERT INTO ITEMS (ID, CODE) VALUES (1, 'B')", "PK_ITEMS"},
                          Case{"INSERT INTO ITEMS (ID, CODE) VALUES (2, 'A')", "UQ_ITEMS_CODE"}}) {
        SCOPED_TRACE(k.sql);
        try {
            c.Execute(k.sql);
            FAIL() << "duplicate accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::UniqueKeyViolated);
            EXPECT_EQ(e.Constraint(), k.constraint);
            EXPECT_NE(std::string(e.what()).find("violation of PRIMARY or UNIQUE KEY"), std::string::npos);
        }
    }
    try {
        c.Execute("INSERT INTO NO_SUCH_TABLE VALUES (1)");
        FAIL();
    } catch (const DbError& e) {
        // A failure that is neither a lock nor a key violation is reported as Other and keeps the
        // engine's message.
        EXPECT_EQ(e.Kind(), ErrorKind::Other);
        EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
    }
}

TEST_F(ConnectionTest, ReturningGivesTheNewRow) {
    auto c = Connect();
    // An INSERT with RETURNING goes through QueryOne and gives the stored row, with the ID drawn
    // from GEN_ITEMS.
    const auto row =
        c.QueryOne("INSERT INTO ITEMS (ID, CODE) VALUES (NEXT VALUE FOR GEN_ITEMS, :c) RETURNING ID, CODE",
                   {{"c", "R"}});
    ASSERT_TRUE(row);
    EXPECT_GT((*row)["ID"].AsInt(), 0);
    EXPECT_EQ((*row)["CODE"].AsString(), "R");
    // A query with no row gives an empty optional, not an exception.
    EXPECT_FALSE(c.QueryOne("SELECT ID FROM ITEMS WHERE ID = -1"));
}

// A statement prepared before a table changed must see the table as it is now.
TEST_F(ConnectionTest, TableChangedOnTheSameConnectionIsSeenAtOnce) {
    auto c = Connect();
    c.Execute("CREATE TABLE CHANGING (A INTEGER)");
    c.Execute("INSERT INTO CHANGING VALUES (1)");
    EXPECT_EQ(c.Query("SELECT * FROM CHANGING").Columns().size(), 1u);
    // After the ALTER, the same query text must report two columns, not the one it had before the
    // change.
    c.Execute("ALTER TABLE CHANGING ADD B VARCHAR(5) DEFAULT 'b'");
    const ResultSet rows = c.Query("SELECT * FROM CHANGING");
    ASSERT_EQ(rows.Columns().size(), 2u);
    c.Execute("DROP TABLE CHANGING");
    EXPECT_THROW(c.Query("SELECT * FROM CHANGING"), DbError);
}

TEST_F(ConnectionTest, ScriptRunsTriggersProceduresAndCommitsAsIsqlDoes) {
    auto c = Connect();
    // SET TERM switches the terminator to ^ so that the semicolons inside the trigger and
    // procedure bodies do not split them; the `;` inside a comment and inside the literal 'a;b'
    // must not end a statement either.
    c.RunScript(R"(
        SET SQL DIALECT 3;
        CREATE TABLE SCRIPTED (ID INTEGER, NOTE VARCHAR(20));
        CREATE SEQUENCE GEN_SCRIPTED;
        SET TERM ^ ;
        CREATE TRIGGER SCRIPTED_BI FOR SCRIPTED ACTIVE BEFORE INSERT POSITION 0 AS
        BEGIN
          IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_SCRIPTED, 1); -- a comment; with a terminator
        END^
        -- a selectable procedure that writes: it must also run through Query
        CREATE PROCEDURE SP_ADD (NOTE VARCHAR(20)) RETURNS (NEW_ID INTEGER) AS
        BEGIN
          INSERT INTO SCRIPTED (NOTE) VALUES (:NOTE) RETURNING ID INTO :NEW_ID;
          SUSPEND;
        END^
        SET TERM ; ^
        INSERT INTO SCRIPTED (NOTE) VALUES ('a;b');
        COMMIT WORK;
        INSERT INTO SCRIPTED (NOTE) VALUES ('c');
    )");
    const ResultSet rows = c.Query("SELECT ID, NOTE FROM SCRIPTED ORDER BY ID");
    ASSERT_EQ(rows.Size(), 2u);
    // The trigger fills the IDs from the new sequence: 1 for 'a;b' and 2 for 'c', which came after
    // COMMIT WORK.
    EXPECT_EQ(rows[0]["ID"].AsInt(), 1);
    EXPECT_EQ(rows[0]["NOTE"].AsString(), "a;b");
    EXPECT_EQ(rows[1]["ID"].AsInt(), 2);

    // The procedure inserts while it is selected, so Query has to run it; it returns ID 3, and the
    // count from a separate connection at 597 shows that both this insert and the script's final
    // one were committed.
    EXPECT_EQ(c.QueryOne("SELECT NEW_ID FROM SP_ADD(:n)", {{"n", "via procedure"}})->operator[](0).AsInt(),
              3);
    EXPECT_EQ(Connect().Query("SELECT ID FROM SCRIPTED").Size(), 3u);

    // A failing statement rolls back what the script had not committed, and is named.
    try {
        // The failing statement rolls back the 'lost' insert before it, so the count at 606 stays
        // 3, and the error message quotes the statement that failed.
        c.RunScript("INSERT INTO SCRIPTED (NOTE) VALUES ('lost');\nINSERT INTO NOWHERE VALUES (1);");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("INSERT INTO NOWHERE"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Connect().Query("SELECT ID FROM SCRIPTED").Size(), 3u);
}

TEST_F(ConnectionTest, ErrorHandlerSeesEveryFailureBeforeTheCaller) {
    auto c = Connect();
    std::vector<ErrorKind> seen;
    // The handler is called with each DbError before it reaches the caller, in the order the
    // failures happen.
    c.SetErrorHandler([&](const DbError& e) { seen.push_back(e.Kind()); });
    c.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')");
    EXPECT_THROW(c.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (1, 'A')"), DbError);
    EXPECT_THROW(c.Query("SELECT * FROM NOWHERE"), DbError);
    EXPECT_EQ(seen, (std::vector<ErrorKind>{ErrorKind::UniqueKeyViolated, ErrorKind::Other}));
}

// An attachment that the server ended (here: cancelled through the monitoring tables, as an
// administrator or a server restart would) is attached anew before the next statement.
TEST_F(ConnectionTest, AttachmentEndedByTheServerIsReplacedBeforeTheNextStatement) {
    auto victim = Connect();
    // CURRENT_CONNECTION is the attachment id; deleting its MON$ATTACHMENTS row from another
    // connection ends that attachment on the server.
    const auto before = victim.QueryOne("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->operator[](0).AsInt();
    Connect().Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :id", {{"id", before}});

    // The next statement runs on a new attachment, with a different id, and the connection is not
    // left broken.
    const auto after = victim.QueryOne("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")->operator[](0).AsInt();
    EXPECT_NE(after, before);
    EXPECT_FALSE(victim.IsBroken());

    // Inside an explicit transaction nothing is repeated: the failure reaches the caller.
    auto tx = victim.Begin();
    victim.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (7, 'T')");
    Connect().Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :id", {{"id", after}});
    // Inside the explicit transaction the failure is not retried: it is thrown, and the connection
    // reports itself broken until RollbackOpen.
    EXPECT_THROW(victim.Execute("INSERT INTO ITEMS (ID, CODE) VALUES (8, 'U')"), DbError);
    EXPECT_TRUE(victim.IsBroken());
    victim.RollbackOpen();
    // After RollbackOpen the query works again and sees no row, because insert 7 belonged to the
    // rolled-back transaction.
    EXPECT_EQ(victim.Query("SELECT ID FROM ITEMS").Size(), 0u);
}

TEST_F(ConnectionTest, MissingDatabaseFailsWithTheEnginesMessage) {
    ConnectionParams params = db_->Params();
    // The suffix makes the path name a database that does not exist, so the attach itself must
    // throw with the engine's code and message.
    params.database += ".missing";
    try {
        Connection c(params);
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::Other);
        EXPECT_NE(e.Code(), 0);
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

// A server that takes the connection and never answers (a hung network): the attach gives up instead of
// holding its thread for good.
TEST_F(ConnectionTest, AnAttachToAServerThatNeverAnswersGivesUp) {
    if (!TestDatabase::OnServer()) GTEST_SKIP() << "needs a Firebird server over TCP";
    ConnectionParams params = db_->Params();
    sc::testing::TcpProxy silencioso(
        params.host, static_cast<std::uint16_t>(params.port.empty() ? 3050 : std::stoi(params.port)));
    silencioso.Parar();
    params.host = "127.0.0.1";
    params.port = std::to_string(silencioso.Porta());
    EXPECT_THROW(Connection c(params), DbError);
}

TEST(AttachString, LocalPathOrHostAndPort) {
    // Without a host the path is used alone, and a port given without a host is ignored.
    EXPECT_EQ(AttachString({"/data/DADOS.FDB", "SYSDBA", "x", "", ""}), "/data/DADOS.FDB");
    EXPECT_EQ(AttachString({"/data/DADOS.FDB", "SYSDBA", "x", "", "3050"}), "/data/DADOS.FDB");
    // With a host and no port the form is host:path.
    EXPECT_EQ(AttachString({"C:\\Tarvelin\\Dados\\DADOS.FDB", "", "", "server", ""}),
              "server:C:\\Tarvelin\\Dados\\DADOS.FDB");
    // With a port the form is host/port:path, and spaces in the path are kept unchanged.
    EXPECT_EQ(AttachString({"/db/a b.fdb", "", "", "localhost", "3051"}), "localhost/3051:/db/a b.fdb");
    // An IPv6 address is put in brackets so that its colons cannot be confused with the one before
    // the path.
    EXPECT_EQ(AttachString({"/db/x.fdb", "", "", "::1", "3050"}), "[::1]/3050:/db/x.fdb");
}

}  // namespace
}  // namespace sc::db
