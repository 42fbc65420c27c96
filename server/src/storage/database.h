#pragma once
// SQLite access: RAII connections and statements, one writer and a pool of readers (WAL).

#include "storage/sql.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zano::storage {

struct DatabaseError : std::runtime_error {
    DatabaseError(const std::string& message, int code) : std::runtime_error(message), code(code) {}
    int code;  // the SQLite extended result code
    bool isUniqueViolation() const {
        return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
    }
    // The columns a unique violation names, e.g. {"business_id", "item_id"}; empty for other errors.
    std::vector<std::string> violatedColumns() const;
    // The statement asked for something SQLite refuses (an SQL error, a value out of range) rather than
    // the database failing under it (I/O, full disk, memory, locks, corruption).
    bool isStatementError() const;
};

// A write asked for after the database stopped taking them (a restore is about to replace it).
struct WritesRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
public:
    // `inUse` set: the statement belongs to its connection's cache and is only reset when done.
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* inUse = nullptr)
        : m_db(db), m_stmt(stmt), m_inUse(inUse) {}
    Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt), m_inUse(other.m_inUse) {
        other.m_stmt = nullptr;
        other.m_inUse = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, const SqlValue& value);
    Statement& bindAll(const std::vector<SqlValue>& values, int firstIndex = 1);
    bool step();  // true while a row is available; throws DatabaseError
    void run();   // steps to completion
    void reset();

    int columnCount() const { return sqlite3_column_count(m_stmt); }
    int columnType(int i) const { return sqlite3_column_type(m_stmt, i); }
    std::string_view columnName(int i) const { return sqlite3_column_name(m_stmt, i); }
    // The type the table declares for a result column that is a table column; empty otherwise.
    std::string_view declaredType(int i) const {
        const char* type = sqlite3_column_decltype(m_stmt, i);
        return type ? type : "";
    }
    bool isNull(int i) const { return columnType(i) == SQLITE_NULL; }
    std::int64_t integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    double real(int i) const { return sqlite3_column_double(m_stmt, i); }
    std::string text(int i) const;
    // The column as text, valid until the statement moves to the next row or is reset.
    std::string_view textView(int i) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    bool* m_inUse;
};

class Connection {
public:
    Connection(const std::string& path, bool readOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(std::string_view sql);
    // Prepared statements are kept per connection and reused for the same SQL text.
    Statement prepare(std::string_view sql);
    Statement prepareUncached(std::string_view sql);
    std::int64_t changes() const { return sqlite3_changes64(m_db); }
    // False once a transaction has ended, including when SQLite rolled it back after an error.
    bool inTransaction() const { return !sqlite3_get_autocommit(m_db); }
    sqlite3* handle() const { return m_db; }

private:
    struct CachedStatement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> m_cache;
};

class Database {
public:
    explicit Database(std::string path);
    ~Database();  // commits what is queued, then stops the writer thread
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs `work` inside a write transaction and returns once it is committed; when `work` throws,
    // its changes are rolled back and the exception is rethrown here. Writers arriving together are
    // committed together (each in its own savepoint), so one commit serves many requests.
    void write(const std::function<void(Connection&)>& work);
    // Queues `work` and returns at once; `done` is called on the database's writer thread once the
    // transaction that ran it is committed (with no error) or has failed (with the error, `work`'s
    // changes rolled back). A write queued while a batch commits joins the next batch, so batches grow
    // with the number of writes waiting and no caller's thread waits for them. `oneStatement`: `work`
    // changes rows with one statement at most and runs without a savepoint of its own; SQLite undoes
    // a failed statement by itself, and should anything else of the batch be left in doubt by its
    // failure, the whole batch fails.
    void writeAsync(std::function<void(Connection&)> work, bool oneStatement,
                    std::function<void(std::exception_ptr)> done);
    // From now on every write not yet begun fails with WritesRefused(reason); writes being committed
    // finish and keep their answers. Reads go on.
    void refuseWrites(std::string reason);

    // Runs `work` on a reader connection (a consistent snapshot for its duration).
    void read(const std::function<void(Connection&)>& work);

    // A number that changes whenever any connection, of this process or another, has committed to the
    // database since it was last asked. Cheap: no read transaction is left open.
    std::uint64_t dataVersion();

    // Writers waiting for the current batch to finish; tests use it to gather writers into one batch.
    std::size_t queuedWrites() const;

    const std::string& path() const { return m_path; }

private:
    std::unique_ptr<Connection> takeReader();
    void giveBackReader(std::unique_ptr<Connection> reader);

    std::string m_path;
    struct WriteRequest {
        std::function<void(Connection&)> work;
        bool oneStatement = false;
        std::function<void(std::exception_ptr)> done;
        std::exception_ptr error;
    };
    void writerLoop();
    void commitBatch(std::vector<WriteRequest*>& batch);

    mutable std::mutex m_writeMutex;  // guards the queue and the stop flag
    std::condition_variable m_writeQueued;
    std::deque<std::unique_ptr<WriteRequest>> m_writeQueue;
    bool m_stopping = false;
    std::optional<std::string> m_refusal;  // set once writes are refused
    std::unique_ptr<Connection> m_writer;
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Connection>> m_idleReaders;
    std::mutex m_probeMutex;
    std::unique_ptr<Connection> m_probe;  // answers dataVersion(); never used for anything else
    std::thread m_writerThread;           // the only user of m_writer once started
};

}  // namespace zano::storage
