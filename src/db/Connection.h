#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Types.h"

namespace sc::db {

// Named parameters of a statement: ":NAME" in the SQL, one value for every occurrence of a name.
// Names compare without letter case. A colon inside a quoted literal or a comment is not a parameter.
// A statement run with no parameters at all goes to the engine as it stands, so PSQL bodies
// (triggers, procedures, EXECUTE BLOCK) keep their ":variable" references.
using Params = std::vector<std::pair<std::string, Value>>;

class ResultSet;

// One row of a result set; columns by index or by label (letter case ignored).
class Row {
public:
    Row(std::shared_ptr<const std::vector<Column>> columns, std::vector<Value> values);

    std::size_t Size() const { return values_.size(); }
    const Value& operator[](std::size_t index) const;
    const Value& operator[](std::string_view label) const;  // unknown label throws DbError
    bool Has(std::string_view label) const;
    const std::vector<Column>& Columns() const { return *columns_; }
    const std::vector<Value>& Values() const { return values_; }

private:
    std::shared_ptr<const std::vector<Column>> columns_;
    std::vector<Value> values_;
};

// Every row of a SELECT, fetched whole.
class ResultSet {
public:
    ResultSet() = default;
    ResultSet(std::shared_ptr<const std::vector<Column>> columns, std::vector<Row> rows);

    const std::vector<Column>& Columns() const { return *columns_; }
    std::size_t Size() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    const Row& operator[](std::size_t i) const { return rows_[i]; }
    const Row& First() const;  // throws DbError when empty
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

private:
    std::shared_ptr<const std::vector<Column>> columns_ = std::make_shared<std::vector<Column>>();
    std::vector<Row> rows_;
};

// How long an attachment to a server over TCP waits for the server to answer before it fails (the
// embedded engine has nothing to wait for). A statement on an attachment that is already open has no
// time-out of its own: when the network goes silent it waits until the network answers again (or the
// system's TCP gives the connection up), holding only the thread that runs it.
inline constexpr int kConnectTimeoutSeconds = 10;

// How long a statement committed on its own (no explicit Transaction) waits for a record another
// transaction holds locked before it fails with RecordLocked. 30 s by default; -1 waits without limit.
void SetStatementLockTimeout(int seconds);
int StatementLockTimeout();

struct TransactionOptions {
    bool readOnly = false;
    bool wait = true;             // wait for a locked record (false: fail at once with RecordLocked)
    int lockTimeoutSeconds = -1;  // with wait: -1 waits without limit
};

class Transaction;
struct AttachmentImpl;

// One attachment to a database. Statements run each in a transaction of their own that commits
// when the statement succeeds, unless an explicit Transaction is active on this connection.
// Not thread-safe: one user at a time.
class Connection {
public:
    explicit Connection(const ConnectionParams& params);  // attaches; throws DbError
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionParams& Parameters() const;

    ResultSet Query(std::string_view sql, const Params& params = {});
    std::optional<Row> QueryOne(std::string_view sql, const Params& params = {});  // first row or none
    std::optional<Value> QueryValue(std::string_view sql, const Params& params = {});  // its first column
    // Statements without a result set (or with RETURNING: see QueryOne). Returns rows affected.
    // A plain SELECT is opened and closed without fetching: it only proves that it runs.
    std::int64_t Execute(std::string_view sql, const Params& params = {});
    // The same without the count, which over TCP costs a round trip of its own.
    void Run(std::string_view sql, const Params& params = {});

    // Starts an explicit transaction: statements on this connection run in it until it commits or
    // rolls back. Destroyed without Commit(): rolled back. Only one at a time per connection; the
    // Connection must stay where it is while the Transaction lives.
    Transaction Begin(const TransactionOptions& options = {});

    // Runs an isql-style script (see SplitScript): DDL commits on its own as isql's AUTODDL does,
    // other statements run together until a COMMIT line or the end; isql's own SET commands
    // (SQL DIALECT, NAMES, AUTODDL...) are skipped. Statements go to the engine as they stand.
    // A failure rolls back what is not committed and names the failing statement.
    void RunScript(std::string_view script);

    // Called with every failure of this connection's statements and transactions before the
    // failure reaches the caller (the shared connection logs some kinds of it).
    using ErrorHandler = std::function<void(const DbError&)>;
    void SetErrorHandler(ErrorHandler handler);

    bool InTransaction() const;
    bool IsBroken() const;  // the attachment failed for a reason that ends it (network, shutdown)
    void RollbackOpen();    // used by the pool: undo whatever a user left open

private:
    friend class Transaction;
    void RunScriptUnreported(std::string_view script);
    std::unique_ptr<AttachmentImpl> impl_;
};

class Transaction {
public:
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();  // rolls back when neither committed nor rolled back
    void Commit();
    void Rollback();

private:
    friend class Connection;
    Transaction(Connection& connection, std::uint64_t id);
    Connection* connection_;
    std::uint64_t id_;
};

}  // namespace sc::db
