/*
 * Keeps one attachment to the database, at most one explicit transaction and a cache of prepared
 * statements in AttachmentImpl, and answers every Connection call through its Statement method.
 * Statement looks up or prepares the text, binds parameters into an input message, runs it,
 * decodes rows, and either uses the explicit transaction or starts one of its own that it commits.
 * A failure whose status says the attachment is over sets `broken`, and the next start of a
 * transaction attaches again. Transaction objects carry an id that must match `explicitId` before
 * they commit or roll back. Reported passes each DbError to the connection's error handler before
 * it reaches the caller.
 */
#include "db/Connection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>

#include "db/Database.h"
#include "db/FbApi.h"
#include "db/MessageCodec.h"
#include "db/SqlText.h"
#include "db/StatementCache.h"
#include "util/AsciiText.h"

namespace sc::db {

namespace {

using fb::FbException;

// Only a plain select counts as a read; a select for update is given a write transaction.
bool IsRead(unsigned type) {
    return type == isc_info_sql_stmt_select;
}
// Both kinds of select are fetched through a cursor; every other statement is executed once.
bool ReturnsCursor(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// Builds the transaction parameter block: version, read or write, read committed with record
// versions, then wait or no wait. The lock timeout item is added only when waiting and the seconds
// are zero or more, so a negative value writes no timeout at all.
std::string Tpb(bool readOnly, bool wait, int lockTimeoutSeconds) {
    std::string t;
    t += static_cast<char>(isc_tpb_version3);
    t += static_cast<char>(readOnly ? isc_tpb_read : isc_tpb_write);
    t += static_cast<char>(isc_tpb_read_committed);
    t += static_cast<char>(isc_tpb_rec_version);
    t += static_cast<char>(wait ? isc_tpb_wait : isc_tpb_nowait);
    if (wait && lockTimeoutSeconds >= 0) {
        t += static_cast<char>(isc_tpb_lock_timeout);
        t += static_cast<char>(4);
        const auto v = static_cast<std::uint32_t>(lockTimeoutSeconds);
        // The timeout is written least significant byte first: 30 gives 0x1E,0,0,0 and 300 gives
        // 0x2C,0x01,0,0.
        for (int i = 0; i < 4; ++i) t += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return t;
}

// Reads run in read-only read-committed transactions: cheapest for the engine, and they never
// hold back garbage collection.
const std::string& ReadTpb() {
    // Built once; -1 leaves out the lock timeout item.
    static const std::string tpb = Tpb(true, true, -1);
    return tpb;
}
// A statement committed on its own waits for a locked record, but not forever: a row the back office
// keeps locked must not hold a request (and its place among the request workers) for good.
std::atomic<int> g_writeLockTimeout{30};

// Built again on every call, so a value set by SetStatementLockTimeout applies to the next write
// transaction.
std::string WriteTpb() { return Tpb(false, true, g_writeLockTimeout.load()); }

}  // namespace

struct AttachmentImpl {
    ConnectionParams params;
    fb::Status status;
    fb::IAttachment* attachment = nullptr;
    fb::ITransaction* explicitTx = nullptr;
    // Zero while no explicit transaction is open; otherwise the id handed to the Transaction
    // object, taken from nextTxId so an old object never matches a later transaction.
    std::uint64_t explicitId = 0;
    std::uint64_t nextTxId = 1;
    // Set when a failure ends the attachment; StartFresh then attaches anew instead of using it.
    bool broken = false;
    Connection::ErrorHandler onError;
    StatementCache cache;

    // Attaches at once, so a failed attach throws out of the constructor.
    explicit AttachmentImpl(const ConnectionParams& p) : params(p) { Attach(); }
    ~AttachmentImpl() { Close(); }

    fb::ThrowStatusWrapper* st() { return status.get(); }

    // Always throws; the status decides whether the attachment is marked broken first.
    [[noreturn]] void Fail(const FbException& e) {
        bool ends = false;
        DbError error = fb::ToDbError(e.getStatus(), &ends);
        if (ends) broken = true;
        throw error;
    }

    // On failure the attachment is left null and broken, so the next StartFresh tries to attach
    // again.
    void Attach() {
        const std::string dpb = fb::BuildDpb(params, false);
        const std::string name = AttachString(params);
        try {
            attachment = fb::Provider()->attachDatabase(st(), name.c_str(), static_cast<unsigned>(dpb.size()),
                                                        reinterpret_cast<const unsigned char*>(dpb.data()));
            broken = false;
        } catch (const FbException& e) {
            attachment = nullptr;
            broken = true;
            throw fb::ToDbError(e.getStatus());
        }
    }

    void ClearCache() {
        // Tells the cache whether the attachment is attached and not broken while it drops the
        // cached statements.
        cache.Clear(attachment && !broken);
    }

    // After a successful rollback the handle is forgotten; if the rollback throws, the handle is
    // released here instead. Either way tx ends null and no error escapes.
    void DropTransaction(fb::ITransaction*& tx) {
        if (!tx) return;
        try {
            tx->rollback(st());
            tx = nullptr;
        } catch (const FbException&) {
        }
        if (tx) tx->release();
        tx = nullptr;
    }

    // Ends the transaction, then the cached statements, then the attachment. A broken attachment
    // is not detached, only released.
    void Close() {
        DropTransaction(explicitTx);
        explicitId = 0;
        ClearCache();
        if (attachment) {
            if (!broken) {
                try {
                    attachment->detach(st());
                    attachment = nullptr;
                } catch (const FbException&) {
                }
            }
            if (attachment) attachment->release();
            attachment = nullptr;
        }
    }

    // A connection that failed for good is attached anew before the next statement; nothing of
    // the statement has run yet, so trying again is safe.
    void Reattach() {
        Close();
        Attach();
    }

    // Lets the raw engine exception through; callers decide whether it ends the attachment.
    fb::ITransaction* Start(const std::string& tpb) {
        return attachment->startTransaction(st(), static_cast<unsigned>(tpb.size()),
                                            reinterpret_cast<const unsigned char*>(tpb.data()));
    }

    // Starts a transaction; an attachment found dead at this point (the server restarted, the
    // attachment was shut down) is replaced once. Returns whether it was replaced.
    bool StartFresh(const std::string& tpb, fb::ITransaction*& tx) {
        // An attachment never made or already known broken is replaced before the first try.
        if (!attachment || broken) {
            Reattach();
            tx = StartOrFail(tpb);
            return true;
        }
        try {
            tx = Start(tpb);
            return false;
        } catch (const FbException& e) {
            bool ends = false;
            DbError error = fb::ToDbError(e.getStatus(), &ends);
            // A failure that leaves the attachment alive is thrown without replacing anything.
            if (!ends) throw error;
            broken = true;
        }
        // Replaced once only: a second failure comes out of StartOrFail as a DbError.
        Reattach();
        tx = StartOrFail(tpb);
        return true;
    }

    fb::ITransaction* StartOrFail(const std::string& tpb) {
        try {
            return Start(tpb);
        } catch (const FbException& e) {
            Fail(e);
        }
    }

    // A failed commit rolls back and releases the transaction before throwing, so tx is null
    // whichever way this returns.
    void Commit(fb::ITransaction*& tx) {
        try {
            tx->commit(st());
            tx = nullptr;
        } catch (const FbException& e) {
            DropTransaction(tx);
            Fail(e);
        }
    }

    // Prepares a statement; keeps DML and queries for the next use of the same text.
    Prepared* Prepare(const std::string& key, std::string_view sql, bool translate, fb::ITransaction* tx,
                      Prepared& scratch) {
        Prepared p;
        p.key = key;
        std::string text(sql);
        // Named parameters become positional ones; `names` keeps each position's name for
        // ValueFor.
        if (translate) {
            PositionalSql positional = ToPositional(sql);
            text = std::move(positional.sql);
            p.names = std::move(positional.names);
        }
        try {
            p.statement = attachment->prepare(st(), tx, static_cast<unsigned>(text.size()), text.c_str(),
                                              SQL_DIALECT_V6, fb::IStatement::PREPARE_PREFETCH_METADATA);
            p.type = p.statement->getType(st());
            p.inMeta = p.statement->getInputMetadata(st());
            p.outMeta = p.statement->getOutputMetadata(st());
            Describe(p);
        } catch (const FbException& e) {
            ReleasePrepared(p, true);
            Fail(e);
        }
        // Only these statement types go into the cache; any other (DDL among them) goes into the
        // caller's scratch, which Statement's guard releases.
        const bool keep = p.type == isc_info_sql_stmt_select || p.type == isc_info_sql_stmt_select_for_upd ||
                          p.type == isc_info_sql_stmt_insert || p.type == isc_info_sql_stmt_update ||
                          p.type == isc_info_sql_stmt_delete || p.type == isc_info_sql_stmt_exec_procedure ||
                          p.type == isc_info_sql_stmt_savepoint;
        if (!keep) {
            scratch = std::move(p);
            return &scratch;
        }
        // The cache owns the kept statement from here on; the pointer returned is into the cache.
        return cache.Keep(std::move(p));
    }

    // Builds the decoding field and the public Column for each output column, then the output
    // message length.
    void Describe(Prepared& p) {
        auto columns = std::make_shared<std::vector<Column>>();
        const unsigned count = p.outMeta->getCount(st());
        for (unsigned i = 0; i < count; ++i) {
            codec::Field f{};
            f.type = p.outMeta->getType(st(), i);
            f.scale = p.outMeta->getScale(st(), i);
            f.charset = p.outMeta->getCharSet(st(), i);
            f.length = p.outMeta->getLength(st(), i);
            f.offset = p.outMeta->getOffset(st(), i);
            f.nullOffset = p.outMeta->getNullOffset(st(), i);
            f.kind = codec::KindOf(f.type, p.outMeta->getSubType(st(), i), f.scale, f.charset);
            p.out.push_back(f);
            Column c;
            c.label = p.outMeta->getAlias(st(), i);
            c.field = p.outMeta->getField(st(), i);
            c.relation = p.outMeta->getRelation(st(), i);
            c.kind = f.kind;
            // The engine gives a decimal's scale as negative, so -2 becomes a Column scale of 2
            // digits after the point; other kinds get 0.
            c.scale = f.kind == ColumnKind::Decimal ? -f.scale : 0;
            columns->push_back(std::move(c));
        }
        p.outLength = p.outMeta->getMessageLength(st());
        p.columns = std::move(columns);
    }

    // --- Parameters

    const Value& ValueFor(const Prepared& p, const Params& params, unsigned index) {
        // Position i takes the name at names[i] and the first parameter whose name matches it
        // without regard to case.
        if (!p.names.empty()) {
            const std::string& name = p.names[index];
            for (const auto& [n, v] : params)
                if (EqualsNoCase(n, name)) return v;
            throw DbError("Parameter '" + name + "' not found");
        }
        // Without names the parameters are taken in order and their names are ignored.
        if (index >= params.size())
            throw DbError("the statement has more parameters than the " + std::to_string(params.size()) +
                          " given");
        return params[index].second;
    }

    // Writes the blob in segments of at most 32768 bytes: 70000 bytes go as 32768, 32768 and 4464.
    // Empty data gives a closed, empty blob. On failure the blob is released and nothing is
    // returned.
    ISC_QUAD WriteBlob(fb::ITransaction* tx, const std::string& data) {
        ISC_QUAD id{};
        fb::IBlob* blob = attachment->createBlob(st(), tx, &id, 0, nullptr);
        try {
            std::size_t pos = 0;
            while (pos < data.size()) {
                const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size() - pos, 32768));
                blob->putSegment(st(), chunk, data.data() + pos);
                pos += chunk;
            }
            blob->close(st());
        } catch (...) {
            blob->release();
            throw;
        }
        return id;
    }

    // The input message: each value in its own type (the engine converts to the column's), texts
    // as UTF-8, blobs written whole first. Its layout stays with the statement (released with it) and
    // is built again only when a run's values need other slots.
    fb::IMessageMetadata* BindInput(Prepared& p, const Params& params, fb::ITransaction* tx,
                                    std::vector<unsigned char>& buffer) {
        const unsigned count = p.inMeta->getCount(st());
        // A statement without parameters gets no input message, and Run then passes null.
        if (count == 0) return nullptr;
        // Named parameters must cover each position the engine found, or the match cannot be
        // trusted.
        if (!p.names.empty() && p.names.size() != count)
            throw DbError("the statement's parameters could not be matched to their names");
        std::vector<const Value*> values(count);
        std::vector<codec::Slot> slots(count);
        for (unsigned i = 0; i < count; ++i) {
            values[i] = &ValueFor(p, params, i);
            // Null and blob parameters keep a default slot, so Layout leaves their type as the
            // statement declares it.
            if (values[i]->IsNull() || p.inMeta->getType(st(), i) == SQL_BLOB) continue;
            slots[i] = codec::SlotOf(*values[i], p.inMeta->getCharSet(st(), i));
            // Room to the next power of two: texts of similar sizes share one layout.
            if (slots[i].charset)
                slots[i].length = std::min(std::bit_ceil(std::max(slots[i].length, 16u)), 32765u);
        }
        // The layout is rebuilt only when there is none yet or the slots differ from those it was
        // built for.
        if (!p.in.meta || slots != p.in.slots) Layout(p, slots);

        // The buffer is zeroed to the message length, then each value is encoded at its field's
        // offsets; blobs are written inside tx before the statement runs.
        buffer.assign(p.in.length, 0);
        const codec::BlobWriter writeBlob = [&](const std::string& data) { return WriteBlob(tx, data); };
        for (unsigned i = 0; i < count; ++i)
            codec::Encode(*values[i], p.in.fields[i], buffer.data(), writeBlob);
        return p.in.meta;
    }

    // The old layout is released and p.in reset first, so a failure here leaves no layout and the
    // next BindInput builds one again.
    void Layout(Prepared& p, const std::vector<codec::Slot>& slots) {
        if (p.in.meta) p.in.meta->release();
        p.in = {};
        fb::IMetadataBuilder* builder = p.inMeta->getBuilder(st());
        fb::IMessageMetadata* meta = nullptr;
        try {
            for (unsigned i = 0; i < slots.size(); ++i) {
                if (slots[i].type == 0) continue;
                builder->setType(st(), i, slots[i].type);
                builder->setLength(st(), i, slots[i].length);
                builder->setScale(st(), i, 0);
                if (slots[i].charset) builder->setCharSet(st(), i, *slots[i].charset);
            }
            meta = builder->getMetadata(st());
            builder->release();
            builder = nullptr;
            std::vector<codec::Field> fields(slots.size());
            for (unsigned i = 0; i < slots.size(); ++i) {
                fields[i].type = meta->getType(st(), i);
                fields[i].offset = meta->getOffset(st(), i);
                fields[i].nullOffset = meta->getNullOffset(st(), i);
            }
            p.in.length = meta->getMessageLength(st());
            p.in.fields = std::move(fields);
            p.in.slots = slots;
            p.in.meta = meta;
        } catch (...) {
            if (builder) builder->release();
            if (meta) meta->release();
            throw;
        }
    }

    // --- Results

    std::string ReadBlob(fb::ITransaction* tx, ISC_QUAD id) {
        std::string data;
        fb::IBlob* blob = attachment->openBlob(st(), tx, &id, 0, nullptr);
        try {
            char buffer[32768];
            for (;;) {
                unsigned got = 0;
                const int rc = blob->getSegment(st(), sizeof buffer, buffer, &got);
                if (rc == fb::IStatus::RESULT_NO_DATA) break;
                data.append(buffer, got);
            }
            blob->close(st());
        } catch (...) {
            blob->release();
            throw;
        }
        return data;
    }

    // Blob columns are read inside tx while the row is decoded, so rows must be read before that
    // transaction ends.
    Row ReadRow(const Prepared& p, const unsigned char* buffer, fb::ITransaction* tx) {
        const codec::BlobReader readBlob = [&](ISC_QUAD id) { return ReadBlob(tx, id); };
        std::vector<Value> values;
        values.reserve(p.out.size());
        for (const codec::Field& f : p.out) values.push_back(codec::Decode(f, buffer, readBlob));
        return Row(p.columns, std::move(values));
    }

    // Runs a prepared statement in tx. Rows go to `rows` when given. The count of rows a write changed
    // is a question of its own to a server: asked only when `count`.
    std::int64_t Run(Prepared& p, const Params& params, fb::ITransaction* tx, std::vector<Row>* rows,
                     bool count = true) {
        std::vector<unsigned char> in;
        fb::IMessageMetadata* inMeta = BindInput(p, params, tx, in);
        std::vector<unsigned char> out(p.outLength);
        const bool hasOutput = !p.out.empty();
        if (ReturnsCursor(p.type)) {
            fb::IResultSet* cursor = p.statement->openCursor(
                st(), tx, inMeta, in.empty() ? nullptr : in.data(), hasOutput ? p.outMeta : nullptr, 0);
            std::int64_t count = 0;
            try {
                // A plain select with no rows wanted is opened, so its errors still show, and
                // closed at once without fetching; it counts 0. A select for update is still
                // fetched to the end and its rows counted.
                if (!rows && p.type == isc_info_sql_stmt_select) {
                    cursor->close(st());
                    return 0;
                }
                while (cursor->fetchNext(st(), out.data()) == fb::IStatus::RESULT_OK) {
                    ++count;
                    if (rows) rows->push_back(ReadRow(p, out.data(), tx));
                }
                cursor->close(st());
            } catch (...) {
                cursor->release();
                throw;
            }
            return count;
        }
        // Executed once; when it has output (such as a procedure's outputs) that output becomes
        // the single row.
        p.statement->execute(st(), tx, inMeta, in.empty() ? nullptr : in.data(),
                             hasOutput ? p.outMeta : nullptr, hasOutput ? out.data() : nullptr);
        if (hasOutput && rows) rows->push_back(ReadRow(p, out.data(), tx));
        // Without `count` the extra question for the changed rows is never asked, and 0 is
        // returned.
        if (!count) return 0;
        return static_cast<std::int64_t>(p.statement->getAffectedRecords(st()));
    }

    // One statement: in the explicit transaction when there is one, else in a transaction of its
    // own that commits when the statement succeeds.
    std::int64_t Statement(std::string_view sql, const Params& params, std::vector<Row>* rows,
                           std::shared_ptr<const std::vector<Column>>* columns, bool count = true) {
        // Only a statement given parameters is translated from named to positional form.
        const bool translate = !params.empty();
        // The same text run with and without parameters is prepared differently.
        std::string key;
        key.reserve(sql.size() + 1);
        // The key is the text with a one-letter prefix: "SELECT 1" with parameters becomes
        // "PSELECT 1", without them "RSELECT 1".
        key += translate ? 'P' : 'R';
        key += sql;
        Prepared scratch;
        // Releases an uncached statement on every way out of Statement, thrown errors included.
        struct ScratchGuard {
            AttachmentImpl* self;
            Prepared& p;
            ~ScratchGuard() {
                if (p.statement) ReleasePrepared(p, self->attachment && !self->broken);
            }
        } scratchGuard{this, scratch};

        if (explicitTx) {
            // Inside an explicit transaction nothing is attached anew, since that transaction
            // lived on the lost attachment.
            if (broken) throw DbError("the connection to the database was lost");
            Prepared* p = nullptr;
            try {
                p = cache.Find(key);
                if (!p) p = Prepare(key, sql, translate, explicitTx, scratch);
                // DDL first drops every other cached statement of this attachment.
                if (p->type == isc_info_sql_stmt_ddl) ClearCacheExcept(p);
                if (columns) *columns = p->columns;
                return Run(*p, params, explicitTx, rows, count);
            } catch (const FbException& e) {
                FailStatement(e, p, scratch);
            }
        }

        Prepared* p = cache.Find(key);
        fb::ITransaction* tx = nullptr;
        // The cached statement picks the transaction; a statement not yet prepared is prepared in
        // a read-only one.
        const bool readOnly = p ? IsRead(p->type) && !p->needsWrite : true;
        // A replaced attachment makes the cached statement useless, so it is prepared again.
        if (StartFresh(readOnly ? ReadTpb() : WriteTpb(), tx)) p = nullptr;
        try {
            if (!p) {
                p = Prepare(key, sql, translate, tx, scratch);
                // A newly prepared statement that is not a read was prepared in a read-only
                // transaction; that one is committed and a write transaction takes its place.
                if (!IsRead(p->type)) {
                    Commit(tx);
                    tx = StartOrFail(WriteTpb());
                }
            }
            if (p->type == isc_info_sql_stmt_ddl) ClearCacheExcept(p);
            if (columns) *columns = p->columns;
            std::int64_t affected = 0;
            try {
                affected = Run(*p, params, tx, rows, count);
            } catch (const FbException& e) {
                // A query that writes (a selectable procedure that updates) fails at once in a
                // read-only transaction, before it changed anything: run it again read-write.
                if (!HasCode(e, isc_read_only_trans) || !IsRead(p->type)) throw;
                DropTransaction(tx);
                // Remembered on the cached statement, so its next runs start read-write directly.
                p->needsWrite = true;
                // Rows fetched before the failure are dropped so the second run does not add to
                // them.
                if (rows) rows->clear();
                tx = StartOrFail(WriteTpb());
                affected = Run(*p, params, tx, rows);
            }
            // Committed only after every row, blobs included, has been read.
            Commit(tx);
            return affected;
        } catch (const FbException& e) {
            DropTransaction(tx);
            FailStatement(e, p, scratch);
        } catch (...) {
            DropTransaction(tx);
            throw;
        }
    }

    // A statement that failed for a reason other than the data (its table changed, the attachment
    // went away) is prepared again next time.
    [[noreturn]] void FailStatement(const FbException& e, Prepared* p, Prepared& scratch) {
        bool ends = false;
        DbError error = fb::ToDbError(e.getStatus(), &ends);
        if (ends) broken = true;
        if (p && p != &scratch && error.Kind() == ErrorKind::Other) cache.Forget(p, attachment && !broken);
        throw error;
    }

    // Looks at the first error code of the status only.
    static bool HasCode(const FbException& e, ISC_STATUS code) {
        const intptr_t* v = e.getStatus()->getErrors();
        return v && v[0] == isc_arg_gds && v[1] == code;
    }

    // DDL needs the tables it changes free of this attachment's prepared statements.
    void ClearCacheExcept(Prepared* keep) { cache.Clear(true, keep); }
};

// --- Connection

Connection::Connection(const ConnectionParams& params) : impl_(std::make_unique<AttachmentImpl>(params)) {}
Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

const ConnectionParams& Connection::Parameters() const {
    return impl_->params;
}

namespace {

// Lets the connection's error handler see a failure on its way to the caller.
template <typename F>
auto Reported(AttachmentImpl& impl, F&& f) -> decltype(f()) {
    // Only DbError is shown to the handler, before it is thrown on; other exceptions pass unseen.
    try {
        return f();
    } catch (const DbError& e) {
        if (impl.onError) impl.onError(e);
        throw;
    }
}

}  // namespace

// The changed-row count is not asked; when Statement set no columns, the result gets an empty
// column list.
ResultSet Connection::Query(std::string_view sql, const Params& params) {
    return Reported(*impl_, [&] {
        std::vector<Row> rows;
        std::shared_ptr<const std::vector<Column>> columns;
        impl_->Statement(sql, params, &rows, &columns, false);
        return ResultSet(columns ? columns : std::make_shared<std::vector<Column>>(), std::move(rows));
    });
}

// Reads every row of the query and keeps the first.
std::optional<Row> Connection::QueryOne(std::string_view sql, const Params& params) {
    ResultSet rs = Query(sql, params);
    if (rs.Empty()) return std::nullopt;
    return rs[0];
}

// The first column of the first row, or nothing when there is no row.
std::optional<Value> Connection::QueryValue(std::string_view sql, const Params& params) {
    auto row = QueryOne(sql, params);
    if (!row) return std::nullopt;
    return (*row)[0];
}

// Returns the engine's count of changed rows; a select fetched with a cursor returns 0 here
// because its rows are not wanted.
std::int64_t Connection::Execute(std::string_view sql, const Params& params) {
    return Reported(*impl_, [&] { return impl_->Statement(sql, params, nullptr, nullptr); });
}

void Connection::Run(std::string_view sql, const Params& params) {
    Reported(*impl_, [&] { impl_->Statement(sql, params, nullptr, nullptr, false); });
}

// Only one explicit transaction per connection; starting it may attach anew when the attachment
// was found dead.
Transaction Connection::Begin(const TransactionOptions& options) {
    return Reported(*impl_, [&] {
        if (impl_->explicitTx) throw DbError("a transaction is already active on this connection");
        fb::ITransaction* tx = nullptr;
        impl_->StartFresh(Tpb(options.readOnly, options.wait, options.lockTimeoutSeconds), tx);
        impl_->explicitTx = tx;
        impl_->explicitId = impl_->nextTxId++;
        return Transaction(*this, impl_->explicitId);
    });
}

void Connection::SetErrorHandler(ErrorHandler handler) {
    impl_->onError = std::move(handler);
}

void Connection::RunScript(std::string_view script) {
    Reported(*impl_, [&] { RunScriptUnreported(script); });
}

// Splits the script into statements and skips isql settings. COMMIT or ROLLBACK, alone or with
// WORK, ends the script's own transaction. Each other statement is prepared uncached and run in a
// write transaction started when needed, and DDL is committed right after it runs. What remains is
// committed at the end.
void Connection::RunScriptUnreported(std::string_view script) {
    auto& impl = *impl_;
    if (impl.explicitTx) throw DbError("a script cannot run inside an explicit transaction");
    static const char* const kIsqlSettings[] = {"SQL",   "NAMES", "AUTODDL",  "ECHO",     "BAIL",    "LIST",
                                                "COUNT", "STATS", "PLAN",     "WARNINGS", "HEADING", "BLOB",
                                                "WIDTH", "TIME",  "ROWCOUNT", "PLANONLY", "EXEC"};
    // The first n words, upper case: "set sql dialect 3" gives SET, SQL, DIALECT.
    const auto words = [](std::string_view s, std::size_t n) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (out.size() < n) {
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            if (i >= s.size()) break;
            std::string w;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) w += AsciiUpper(s[i++]);
            out.push_back(std::move(w));
        }
        return out;
    };

    fb::ITransaction* tx = nullptr;
    std::string current;
    try {
        for (const std::string& statement : SplitScript(script)) {
            current = statement;
            const auto w = words(statement, 3);
            if (w.empty()) continue;
            // "COMMIT RETAIN" does not match and goes to the engine as a statement.
            if ((w[0] == "COMMIT" || w[0] == "ROLLBACK") &&
                (w.size() == 1 || (w.size() == 2 && w[1] == "WORK"))) {
                if (tx) {
                    if (w[0] == "COMMIT")
                        impl.Commit(tx);
                    else
                        impl.DropTransaction(tx);
                }
                continue;
            }
            // "SET SQL DIALECT 3" and "SET NAMES ..." are skipped; "SET SQL" followed by anything
            // other than DIALECT, and SET with an unlisted word, go to the engine.
            if (w[0] == "SET" && w.size() > 1 &&
                std::find(std::begin(kIsqlSettings), std::end(kIsqlSettings), w[1]) !=
                    std::end(kIsqlSettings) &&
                !(w[1] == "SQL" && w.size() > 2 && w[2] != "DIALECT"))
                continue;
            if (!tx) impl.StartFresh(WriteTpb(), tx);
            Prepared scratch;
            unsigned type = 0;
            try {
                scratch.statement = impl.attachment->prepare(
                    impl.st(), tx, static_cast<unsigned>(statement.size()), statement.c_str(), SQL_DIALECT_V6,
                    fb::IStatement::PREPARE_PREFETCH_METADATA);
                scratch.type = scratch.statement->getType(impl.st());
                scratch.inMeta = scratch.statement->getInputMetadata(impl.st());
                scratch.outMeta = scratch.statement->getOutputMetadata(impl.st());
                impl.Describe(scratch);
                type = scratch.type;
                // The cache is cleared before the DDL runs, so no cached statement holds its
                // tables.
                if (type == isc_info_sql_stmt_ddl) impl.ClearCache();
                impl.Run(scratch, {}, tx, nullptr, false);
                ReleasePrepared(scratch, true);
            } catch (...) {
                ReleasePrepared(scratch, impl.attachment && !impl.broken);
                throw;
            }
            // After DDL the transaction is committed, so the next statement starts a new one and
            // sees the change.
            if (type == isc_info_sql_stmt_ddl) impl.Commit(tx);
        }
        if (tx) impl.Commit(tx);
    } catch (const FbException& e) {
        impl.DropTransaction(tx);
        bool ends = false;
        DbError error = fb::ToDbError(e.getStatus(), &ends);
        if (ends) impl.broken = true;
        throw DbError(std::string(error.what()) + "\nStatement: " + current.substr(0, 300), error.Kind(),
                      error.Constraint(), error.Code());
    } catch (const DbError& e) {
        impl.DropTransaction(tx);
        throw DbError(std::string(e.what()) + "\nStatement: " + current.substr(0, 300), e.Kind(),
                      e.Constraint(), e.Code());
    }
}

bool Connection::InTransaction() const {
    return impl_ && impl_->explicitTx != nullptr;
}

// A moved-from connection has no impl and counts as broken.
bool Connection::IsBroken() const {
    return !impl_ || impl_->broken;
}

// Rolls back the explicit transaction without its Transaction object; that object then finds
// explicitId 0, so its Rollback does nothing and its Commit throws.
void Connection::RollbackOpen() {
    if (!impl_) return;
    impl_->DropTransaction(impl_->explicitTx);
    impl_->explicitId = 0;
}

// --- Transaction

Transaction::Transaction(Connection& connection, std::uint64_t id) : connection_(&connection), id_(id) {}

// The source no longer points at the connection, so its destructor rolls nothing back.
Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_), id_(other.id_) {
    other.connection_ = nullptr;
}

Transaction::~Transaction() {
    // Rolls back a transaction that was neither committed, rolled back nor moved.
    if (connection_) Rollback();
}

void Transaction::Commit() {
    AttachmentImpl* impl = connection_ ? connection_->impl_.get() : nullptr;
    // Cleared first, so after any Commit, failed or not, the object does nothing more.
    connection_ = nullptr;
    if (!impl || impl->explicitId != id_ || !impl->explicitTx)
        throw DbError("the transaction is no longer active");
    // Zeroed before committing: a failed commit ends the transaction too, since impl's Commit
    // drops it.
    impl->explicitId = 0;
    Reported(*impl, [&] { impl->Commit(impl->explicitTx); });
}

void Transaction::Rollback() {
    AttachmentImpl* impl = connection_ ? connection_->impl_.get() : nullptr;
    connection_ = nullptr;
    // A transaction already ended, or replaced by a later one, is left alone without error.
    if (!impl || impl->explicitId != id_ || !impl->explicitTx) return;
    impl->explicitId = 0;
    impl->DropTransaction(impl->explicitTx);
}

// Read by WriteTpb for each write transaction started afterwards; Begin takes its timeout from its
// options instead.
void SetStatementLockTimeout(int seconds) { g_writeLockTimeout.store(seconds); }
int StatementLockTimeout() { return g_writeLockTimeout.load(); }

}  // namespace sc::db
