/*
 * Wraps SQLite connections and statements and shares them among threads. Writes are queued, and
 * one writer thread commits them in batches on its own connection; write is writeAsync plus a wait
 * for the outcome. Each read borrows a read-only connection, runs inside one transaction and hands
 * the connection back. No connection is used by two threads at once, which is what lets them be
 * opened without SQLite's own locking. SQLite failures surface as DatabaseError, whose code helps
 * commitBatch decide whether one request or the whole batch fails.
 */
#include "storage/database.h"

#include "storage/fault_injection.h"

#include <type_traits>
#include <variant>

namespace zano::storage {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view context) {
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    throw DatabaseError(std::string(context) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)),
                        extended);
}

constexpr int kBusyTimeoutMs = 10000;
constexpr std::size_t kMaxIdleReaders = 16;
// Filters produce many distinct SQL texts; the cache keeps the first ones and prepares the rest afresh.
constexpr std::size_t kStatementCacheSize = 256;

}  // namespace

std::vector<std::string> DatabaseError::violatedColumns() const {
    // SQLite words it "UNIQUE constraint failed: stock.business_id, stock.item_id".
    std::vector<std::string> columns;
    if (!isUniqueViolation()) return columns;
    const std::string_view message = what();
    // The last colon is the one to cut at, because fail puts its context in front: "step: UNIQUE
    // constraint failed: stock.business_id, stock.item_id" leaves two items, which lose the table
    // name and give business_id and item_id.
    const auto colon = message.rfind(':');
    if (colon == std::string_view::npos) return columns;
    std::string_view list = message.substr(colon + 1);
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (const auto dot = item.rfind('.'); dot != std::string_view::npos) item = item.substr(dot + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (!item.empty()) columns.emplace_back(item);
    }
    return columns;
}

bool DatabaseError::isStatementError() const {
    // The low byte of an extended code is the primary one: 2067, a unique violation, masks to 19,
    // SQLITE_CONSTRAINT.
    switch (code & 0xff) {
        case SQLITE_ERROR:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
        case SQLITE_CONSTRAINT:
            return true;
        default:
            return false;
    }
}

Statement::~Statement() {
    if (!m_stmt) return;
    // m_inUse is set for a statement the connection caches: it is wiped and handed back for reuse.
    // The flag lives in the cache entry, so a cached statement must not outlive its connection.
    if (m_inUse) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        *m_inUse = false;
    } else {
        sqlite3_finalize(m_stmt);
    }
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so `value` may be gone by
// the time the statement runs.
Statement& Statement::bind(int index, const SqlValue& value) {
    faults::beforeCall(m_db, "bind");
    int rc = std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return sqlite3_bind_null(m_stmt, index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return sqlite3_bind_int64(m_stmt, index, v);
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(m_stmt, index, v);
            else
                return sqlite3_bind_text(m_stmt, index, v.data(), static_cast<int>(v.size()),
                                         SQLITE_TRANSIENT);
        },
        value);
    if (rc != SQLITE_OK) fail(m_db, rc, "bind");
    return *this;
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values, int firstIndex) {
    for (std::size_t i = 0; i < values.size(); ++i) bind(firstIndex + static_cast<int>(i), values[i]);
    return *this;
}

bool Statement::step() {
    faults::beforeCall(m_db, "step");
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(m_stmt);
    fail(m_db, rc, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

// NULL reads as an empty string. The text is asked for before its length, since the length counts
// the bytes of the converted value, and using it keeps text with embedded zero bytes whole.
std::string Statement::text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)));
}

// Copies nothing: the view points into SQLite's memory and goes stale with the next step, reset or
// release of the statement.
std::string_view Statement::textView(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i))};
}

Connection::Connection(const std::string& path, bool readOnly) {
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                      SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle holding the message, so that is read before
        // the close. The close has to happen here, as a constructor that throws runs no
        // destructor.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError("open " + path + ": " + message, rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // WAL mode is stored in the database file, so read-only connections pick it up without asking;
    // Database opens the writer first.
    if (!readOnly) {
        exec("PRAGMA journal_mode=WAL");
        // FULL: every commit is on disk (WAL synced) before it is acknowledged, so a power cut loses
        // no answered write. Writers arriving together share one commit, so the sync is paid once
        // per batch.
        exec("PRAGMA synchronous=FULL");
    }
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA temp_store=MEMORY");
}

Connection::~Connection() {
    for (auto& [_, cached] : m_cache) sqlite3_finalize(cached->stmt);
    if (m_db) sqlite3_close_v2(m_db);
}

void Connection::exec(std::string_view sql) {
    faults::beforeCall(m_db, "exec");
    char* error = nullptr;
    const std::string text(sql);
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(message, sqlite3_extended_errcode(m_db));
    }
}

Statement Connection::prepare(std::string_view sql) {
    faults::beforeCall(m_db, "prepare");
    auto it = m_cache.find(std::string(sql));
    // A cached statement that is still in use cannot be shared: a nested query with the same text
    // gets its own, which is finalized when it goes.
    if (it != m_cache.end() && !it->second->inUse) {
        it->second->inUse = true;
        return Statement(m_db, it->second->stmt, &it->second->inUse);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(m_db, rc, "prepare");
    if (it != m_cache.end() || m_cache.size() >= kStatementCacheSize) return Statement(m_db, stmt);
    auto cached = std::make_unique<CachedStatement>();
    cached->stmt = stmt;
    cached->inUse = true;
    auto* entry = cached.get();
    m_cache.emplace(std::string(sql), std::move(cached));
    return Statement(m_db, stmt, &entry->inUse);
}

Statement Connection::prepareUncached(std::string_view sql) {
    faults::beforeCall(m_db, "prepare");
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) fail(m_db, rc, "prepare");
    return Statement(m_db, stmt);
}

Database::Database(std::string path) : m_path(std::move(path)) {
    // Opened before the thread starts: a failure reaches whoever constructs the Database, and the
    // file exists before the read-only connections, which cannot create it.
    m_writer = std::make_unique<Connection>(m_path, false);
    m_writerThread = std::thread([this] { writerLoop(); });
}

Database::~Database() {
    {
        std::lock_guard lock(m_writeMutex);
        m_stopping = true;
    }
    m_writeQueued.notify_all();
    // The writer leaves its loop only with an empty queue, so writes queued before this point are
    // still carried out or refused, and answered.
    m_writerThread.join();
}

// Must not be called from the writer thread, that is from inside a work or done function: it would
// wait for a batch that cannot start until it returns.
void Database::write(const std::function<void(Connection&)>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    writeAsync([&work](Connection& c) { work(c); }, false,
               [&](std::exception_ptr e) {
                   // Notifying while the mutex is held keeps the waiter from returning, and
                   // destroying these locals, before notify_one is finished.
                   std::lock_guard lock(mutex);
                   error = std::move(e);
                   done = true;
                   finished.notify_one();
               });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

// `done` runs on the writer thread, with a null pointer once the work is committed and the failure
// otherwise; what it throws is swallowed. `oneStatement` promises that `work` runs a single
// statement, which lets commitBatch do without a savepoint.
void Database::writeAsync(std::function<void(Connection&)> work, bool oneStatement,
                          std::function<void(std::exception_ptr)> done) {
    auto request = std::make_unique<WriteRequest>();
    request->work = std::move(work);
    request->oneStatement = oneStatement;
    request->done = std::move(done);
    {
        std::lock_guard lock(m_writeMutex);
        m_writeQueue.push_back(std::move(request));
    }
    m_writeQueued.notify_one();
}

// Commits everything queued, batch by batch: what queues while a batch commits forms the next one.
void Database::writerLoop() {
    std::unique_lock lock(m_writeMutex);
    for (;;) {
        m_writeQueued.wait(lock, [&] { return m_stopping || !m_writeQueue.empty(); });
        if (m_writeQueue.empty()) return;
        std::vector<std::unique_ptr<WriteRequest>> taken;
        taken.reserve(m_writeQueue.size());
        for (auto& r : m_writeQueue) taken.push_back(std::move(r));
        m_writeQueue.clear();
        // Read under the lock that emptied the queue and used for the whole batch, so a refusal
        // set later takes hold with the next one.
        const auto refusal = m_refusal;
        lock.unlock();
        std::vector<WriteRequest*> batch;
        batch.reserve(taken.size());
        for (auto& r : taken) batch.push_back(r.get());
        if (refusal) {
            const auto refused = std::make_exception_ptr(WritesRefused(*refusal));
            for (auto* r : batch) r->error = refused;
        } else {
            commitBatch(batch);
        }
        for (auto* r : batch) {
            try {
                r->done(r->error);
            } catch (...) {
                // a completion that fails has nobody left to tell
            }
        }
        taken.clear();
        lock.lock();
    }
}

// Runs the batch in one transaction and leaves an error in each request that failed. If A and C
// succeed and B breaks a constraint, A and C are committed and B alone carries an error; if the
// commit itself fails, A and C get that error and B keeps its own.
void Database::commitBatch(std::vector<WriteRequest*>& batch) {
    auto& c = *m_writer;
    const auto rollBack = [&c] {
        try {
            if (c.inTransaction()) c.prepare("ROLLBACK").run();
        } catch (...) {
            // Still open: the next batch tries again before it begins.
        }
    };
    // Every request not failed yet fails with `error`, and nothing of the batch is committed.
    const auto abandon = [&](const std::exception_ptr& error) {
        for (auto* r : batch)
            if (!r->error) r->error = error;
        rollBack();
    };

    rollBack();  // left open by an earlier batch whose requests were all told it failed
    try {
        // IMMEDIATE takes the write lock now, so a lock held by another process shows before any
        // work has been run.
        c.prepare("BEGIN IMMEDIATE").run();
    } catch (...) {
        abandon(std::current_exception());
        return;
    }
    bool anyApplied = false;
    for (auto* r : batch) {
        if (r->oneStatement) {
            // If this reads 120 and the catch below still finds 120, no row change of the request
            // was counted; at 121 the whole batch is given up.
            const auto changesBefore = sqlite3_total_changes64(c.handle());
            try {
                r->work(c);
                anyApplied = true;
            } catch (...) {
                r->error = std::current_exception();
                // A statement that failed on what it asked for (a constraint, a bad value) was undone by
                // SQLite and changed nothing. After anything else, or when a statement of this request
                // did complete, the transaction's content is in doubt.
                bool undone = c.inTransaction() && sqlite3_total_changes64(c.handle()) == changesBefore;
                // Rethrown only to learn its type. A database error has to be one of the
                // statement's own; an exception of another type leaves the answer to the
                // transaction state and the change count.
                try {
                    std::rethrow_exception(r->error);
                } catch (const DatabaseError& e) {
                    undone = undone && e.isStatementError();
                } catch (...) {
                }
                if (!undone) {
                    abandon(r->error);
                    return;
                }
            }
            continue;
        }
        try {
            c.prepare("SAVEPOINT request").run();
        } catch (...) {
            r->error = std::current_exception();
            if (c.inTransaction()) continue;
            abandon(r->error);
            return;
        }
        try {
            r->work(c);
            c.prepare("RELEASE request").run();
            anyApplied = true;
        } catch (...) {
            r->error = std::current_exception();
            // When this request cannot be undone on its own, or SQLite has rolled back the whole
            // transaction after the error, what the transaction holds can no longer be told apart:
            // none of it may be committed, and statements run from here on would commit one by one.
            try {
                c.prepare("ROLLBACK TO request").run();
                // Rolling back to a savepoint leaves it open, so it is released as well before the
                // next request sets its own.
                c.prepare("RELEASE request").run();
            } catch (...) {
                abandon(std::current_exception());
                return;
            }
        }
    }
    if (!anyApplied) {
        rollBack();
        return;
    }
    try {
        c.prepare("COMMIT").run();
    } catch (...) {
        // Nothing of this batch reached the database.
        abandon(std::current_exception());
    }
}

void Database::refuseWrites(std::string reason) {
    std::lock_guard lock(m_writeMutex);
    m_refusal = std::move(reason);
}

std::size_t Database::queuedWrites() const {
    std::lock_guard lock(m_writeMutex);
    return m_writeQueue.size();
}

void Database::read(const std::function<void(Connection&)>& work) {
    auto reader = takeReader();
    try {
        // A plain BEGIN fixes the snapshot at the first query, and from then on `work` sees one
        // state of the data, whatever is committed meanwhile.
        reader->prepare("BEGIN").run();
        work(*reader);
        reader->prepare("COMMIT").run();
    } catch (...) {
        try {
            reader->prepare("ROLLBACK").run();
        } catch (...) {
        }
        giveBackReader(std::move(reader));
        throw;
    }
    giveBackReader(std::move(reader));
}

std::uint64_t Database::dataVersion() {
    std::lock_guard lock(m_probeMutex);
    // Kept open between calls because values are comparable only when read over the same
    // connection.
    if (!m_probe) m_probe = std::make_unique<Connection>(m_path, true);
    // SQLite's counter is per connection and moves when others commit: the writer is one of those
    // others, so this sees this process's commits as well as those of other processes.
    auto st = m_probe->prepare("PRAGMA data_version");
    if (!st.step()) throw DatabaseError("PRAGMA data_version returned no row", SQLITE_ERROR);
    return static_cast<std::uint64_t>(st.integer(0));
}

std::unique_ptr<Connection> Database::takeReader() {
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_idleReaders.empty()) {
            auto reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
    }
    return std::make_unique<Connection>(m_path, true);
}

void Database::giveBackReader(std::unique_ptr<Connection> reader) {
    std::lock_guard lock(m_readersMutex);
    if (m_idleReaders.size() < kMaxIdleReaders) m_idleReaders.push_back(std::move(reader));
}

}  // namespace zano::storage
