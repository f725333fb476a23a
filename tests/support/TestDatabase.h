#pragma once

#include <string>

#include "db/Connection.h"
#include "db/Types.h"

namespace sc::test {

// A fresh database for a test suite, removed again at the end.
//
//   static std::unique_ptr<TestDatabase> db;          // or a member, when one per test is wanted
//   db = std::make_unique<TestDatabase>();           // schema.sql loaded
//   db->UseInSettings();                             // private connections now reach it
//   auto c = db->Connect(); c.Query("SELECT ...");
//
// Default: a file in a temporary folder opened through the embedded engine (no server needed),
// default character set WIN1252 like a real back office, with tests/fixtures/schema.sql loaded
// when that file exists. With SC_TEST_FB_HOST set (and SC_TEST_FB_PORT, SC_TEST_FB_USER,
// SC_TEST_FB_PASSWORD), the database is created on that Firebird server over TCP instead, in the
// folder SC_TEST_FB_DIR (default /tmp/sc-fbtest), which the server's user must be able to write.
class TestDatabase {
public:
    struct Options {
        bool schema = true;   // load tests/fixtures/schema.sql when it exists
        bool sample = false;  // then load tests/fixtures/sample.sql when it exists
        std::string charset = "WIN1252";
        std::string fileName = "test.fdb";  // on a server, made unique by a prefix
    };

    TestDatabase();
    explicit TestDatabase(const Options& options);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // What the settings boxes hold to reach this database.
    const db::ConnectionParams& Params() const { return params_; }
    // A new attachment of its own (not pooled).
    db::Connection Connect() const;
    // Runs an isql-style script on it (the pool's idle attachments to it are closed first, so that
    // their prepared statements do not hold the tables the script changes).
    void Run(const std::string& script) const;
    void RunFile(const std::string& path) const;

    // Puts the database file, user, password, host and port into the settings boxes, so that
    // every private connection (sc::ConexaoPrivada) reaches this database.
    void UseInSettings() const;

    // True when the suites run against a Firebird server (SC_TEST_FB_HOST is set).
    static bool OnServer();
    // The fixtures folder (tests/fixtures).
    static std::string FixturesDir();

private:
    db::ConnectionParams params_;
    std::string folder_;  // the temporary folder to remove (embedded only)
};

}  // namespace sc::test
