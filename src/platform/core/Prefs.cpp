/*
 * Keeps typed settings in memory and stores them in an SQLite file when asked to. Opening loads
 * the stored rows into a map; getters read only that map, while setters and deletions change it
 * and also note the change as pending. Saving writes the pending changes in one transaction and
 * forgets them only once it has committed. A damaged file is moved aside and replaced by a new
 * one, and a file that cannot be used leaves the settings in memory only. All of this works on one
 * shared State, and closing saves before it lets go of the file.
 */
#include "platform/core/Prefs.h"

#include "platform/core/Log.h"

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

namespace ob {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view Category = "Prefs";
// A second game instance holding the file should make a save fail soon, not freeze the frame.
constexpr int BusyTimeoutMilliseconds = 250;

using Value = std::variant<int, float, std::string>;
using ValueMap = std::map<std::string, Value, std::less<>>;

// The values are what getters see; pending and pendingDeleteAll are what the file still lacks. A
// change to the values that is not also recorded as pending would be gone after the next load.
struct State {
    sqlite3* db = nullptr;
    fs::path file;
    // Why the file of the last Open is not in use, for Save's message.
    std::string unusableReason;
    ValueMap values;
    // Changes since the last successful save: a value to write, or nullopt for a deletion.
    std::map<std::string, std::optional<Value>, std::less<>> pending;
    // DeleteAll since the last save: the table is emptied before the pending values are written.
    bool pendingDeleteAll = false;

    // Closes the connection without saving, so changes not yet written by Save or Close are lost
    // when the process ends.
    ~State() {
        if (db != nullptr) {
            sqlite3_close_v2(db);
        }
    }
    bool HasPending() const { return pendingDeleteAll || !pending.empty(); }
};

State& TheState() {
    static State state;
    return state;
}

// Owns one prepared statement for the length of a scope. When preparing fails the statement stays
// null, which finalize accepts, so callers check Ok() before they step it.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { prepareResult = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return prepareResult == SQLITE_OK; }
    int PrepareResult() const { return prepareResult; }
    sqlite3_stmt* Get() const { return stmt; }
    std::string_view Text(int column) const {
        // The text is fetched before its length because the fetch may convert the value and so
        // change its byte count. The view points into SQLite's memory and holds only until the
        // next step, reset or finalize.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return text != nullptr ? std::string_view(text, sqlite3_column_bytes(stmt, column)) : std::string_view();
    }

private:
    sqlite3_stmt* stmt = nullptr;
    int prepareResult = SQLITE_OK;
};

// Decides what Open does with the file: a Damaged one is moved aside and replaced, an Unusable one
// is left untouched where it is.
enum class Failure { None, Damaged, Unusable };

// On success the db is set and the caller owns it; on failure it is null and the reason says why.
struct OpenResult {
    sqlite3* db = nullptr;
    Failure failure = Failure::None;
    std::string reason;
    ValueMap values;
};

// The connection reports extended codes, whose low byte is the primary code: SQLITE_CORRUPT_VTAB
// is 267, and 267 & 0xff gives 11, SQLITE_CORRUPT. Everything else, such as a busy or full disk
// error, counts as Unusable, so a sound file that is merely locked is not moved aside.
Failure Classify(int resultCode) {
    int primary = resultCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Failure::Damaged : Failure::Unusable;
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Reads one stored row; false for a row no version of this store writes.
bool ReadValue(const Statement& row, Value& out) {
    // Expects the column order key, kind, value of the loading query. The kind and the SQLite
    // storage type must agree, and `out` is left alone when they do not.
    std::string_view kind = row.Text(1);
    int type = sqlite3_column_type(row.Get(), 2);
    if (kind == "int" && type == SQLITE_INTEGER) {
        sqlite3_int64 v = sqlite3_column_int64(row.Get(), 2);
        // SQLite integers have 64 bits, so a number outside int's range is refused rather than cut
        // down.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            return false;
        }
        out = static_cast<int>(v);
        return true;
    }
    if (kind == "float" && type == SQLITE_FLOAT) {
        out = static_cast<float>(sqlite3_column_double(row.Get(), 2));
        return true;
    }
    if (kind == "float" && type == SQLITE_INTEGER) {
        // SQLite turns a NaN REAL into NULL, so NaNs are kept as their bit pattern.
        sqlite3_int64 bits = sqlite3_column_int64(row.Get(), 2);
        if (bits < 0 || bits > std::numeric_limits<uint32_t>::max()) {
            return false;
        }
        out = std::bit_cast<float>(static_cast<uint32_t>(bits));
        return true;
    }
    if (kind == "string" && type == SQLITE_TEXT) {
        out = std::string(row.Text(2));
        return true;
    }
    return false;
}

// The integrity check's report can run to hundreds of lines; the log line gets the first problem.
std::string FirstProblem(std::string_view report) {
    constexpr size_t MaxLength = 160;
    while (!report.empty()) {
        size_t end = report.find('\n');
        std::string_view line = report.substr(0, end);
        // Lines starting with *** are headings of the report, not problems. A report with nothing
        // else in it yields the plain word at the end.
        if (!line.starts_with("***")) {
            return std::string(line.substr(0, MaxLength));
        }
        report = end == std::string_view::npos ? std::string_view() : report.substr(end + 1);
    }
    return "failed";
}

// Opens the file and checks it; on success the connection is returned with every stored value.
OpenResult TryOpen(const fs::path& file) {
    OpenResult result;
    sqlite3* db = nullptr;
    // Every failure after this point leaves through here, so the connection is closed exactly
    // once. A Statement may still be alive in the calling scope; sqlite3_close_v2 allows that and
    // frees the connection when the last statement is finalized.
    auto fail = [&](Failure failure, std::string reason) {
        sqlite3_close_v2(db);
        result.db = nullptr;
        result.failure = failure;
        result.reason = std::move(reason);
        return std::move(result);
    };
    auto failSql = [&](int resultCode, std::string_view step) {
        // The message is formatted before fail closes the connection that owns it.
        return fail(Classify(resultCode), fmt::format("{}: {}", step, sqlite3_errmsg(db)));
    };

    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still hands back a connection, which carries the message and must
        // be closed; it is null only when SQLite could not allocate one.
        return fail(Failure::Unusable, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMilliseconds);
    // SQLite falls back to read-only when it may not write; such a file would never take a save.
    if (sqlite3_db_readonly(db, "main") == 1) {
        return fail(Failure::Unusable, "the file is read-only");
    }

    // The first statement reads the header: a file that is no database fails here.
    {
        Statement check(db, "PRAGMA quick_check");
        if (!check.Ok()) {
            return failSql(check.PrepareResult(), "reading");
        }
        rc = sqlite3_step(check.Get());
        if (rc != SQLITE_ROW) {
            return failSql(rc, "checking");
        }
        // A sound file gives the single row "ok"; otherwise the first row already describes the
        // damage.
        if (check.Text(0) != "ok") {
            return fail(Failure::Damaged, fmt::format("integrity check: {}", FirstProblem(check.Text(0))));
        }
    }
    // Name and primary-key flag of each column. It stays empty when the table does not exist,
    // which is how a newly created file is recognised below.
    std::vector<std::pair<std::string, bool>> columns;
    {
        Statement shape(db, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid");
        if (!shape.Ok()) {
            return failSql(shape.PrepareResult(), "reading the schema");
        }
        while ((rc = sqlite3_step(shape.Get())) == SQLITE_ROW) {
            columns.emplace_back(std::string(shape.Text(0)), sqlite3_column_int(shape.Get(), 1) != 0);
        }
        if (rc != SQLITE_DONE) {
            return failSql(rc, "reading the schema");
        }
    }
    const std::vector<std::pair<std::string, bool>> expected{{"key", true}, {"kind", false}, {"value", false}};
    // Names, order and key column must all match. A database with a different prefs table is
    // treated as damaged, so it gets moved aside instead of written to.
    if (!columns.empty() && columns != expected) {
        std::string names;
        for (const auto& column : columns) {
            names += names.empty() ? column.first : ", " + column.first;
        }
        return fail(Failure::Damaged,
                    fmt::format("its prefs table has the columns ({}), not (key, kind, value)", names));
    }

    // Only now that the file is known to be ours may it be changed.
    {
        Statement journal(db, "PRAGMA journal_mode=WAL");
        if (!journal.Ok() || (rc = sqlite3_step(journal.Get())) != SQLITE_ROW) {
            return failSql(journal.Ok() ? rc : journal.PrepareResult(), "setting the journal mode");
        }
        if (journal.Text(0) != "wal") {
            // Some file systems cannot share memory for WAL; the rollback journal is still safe.
            Log::Warning(Category, "{}: the journal mode stays {}", file.string(), journal.Text(0));
        }
    }
    if ((rc = Exec(db, "PRAGMA synchronous=FULL")) != SQLITE_OK) {
        return failSql(rc, "setting the sync mode");
    }

    if (columns.empty()) {
        // The value column has no declared type, so SQLite keeps the storage class that was bound.
        // With a numeric type the float 2.0 would be stored as the integer 2, and ReadValue would
        // take that for the bit pattern of a NaN.
        rc = Exec(db, "CREATE TABLE prefs (key TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL, value) WITHOUT ROWID");
        if (rc != SQLITE_OK) {
            return failSql(rc, "creating the table");
        }
    }

    int ignored = 0;
    {
        Statement load(db, "SELECT key, kind, value FROM prefs");
        if (!load.Ok()) {
            return failSql(load.PrepareResult(), "loading");
        }
        while ((rc = sqlite3_step(load.Get())) == SQLITE_ROW) {
            Value value;
            if (ReadValue(load, value)) {
                result.values.insert_or_assign(std::string(load.Text(0)), std::move(value));
            } else {
                // The row stays in the file; setting the same key later replaces it.
                ++ignored;
            }
        }
        if (rc != SQLITE_DONE) {
            return failSql(rc, "loading");
        }
    }
    if (ignored > 0) {
        Log::Warning(Category, "{}: ignored {} stored values of an unknown kind", file.string(), ignored);
    }
    // Ownership of the connection passes to the caller here.
    result.db = db;
    return result;
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
    fs::path result = file;
    // += appends to the file name itself, giving "a.db-wal", where /= would make a path below the
    // file.
    result += std::string(suffix);
    return result;
}

// Moves a damaged file, and the journal SQLite would otherwise replay into its replacement, to a
// name not yet taken. Returns the new name, or empty with `error` set.
fs::path MoveAside(const fs::path& file, std::string& error) {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    fs::path base = WithSuffix(file, fmt::format(".corrupt-{}", seconds));
    fs::path target = base;
    std::error_code ec;
    // Tries the plain name first, then "-2", "-3" and so on, for files set aside within the same
    // second. symlink_status makes a dangling link count as taken too.
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) {
        target = WithSuffix(base, fmt::format("-{}", n));
    }
    fs::rename(file, target, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    for (std::string_view journal : {"-wal", "-journal"}) {
        fs::path from = WithSuffix(file, journal);
        if (fs::exists(fs::symlink_status(from, ec))) {
            fs::rename(from, WithSuffix(target, journal), ec);
            if (ec) {
                // A journal that cannot be moved is deleted, since leaving it beside the new file
                // is the worse outcome.
                fs::remove(from, ec);
            }
        }
    }
    // This is only the shared-memory index of the WAL, which SQLite rebuilds, so it is not worth
    // keeping.
    fs::remove(WithSuffix(file, "-shm"), ec);
    return target;
}

// The in-memory values after an Open: what the file held, with the unsaved changes on top.
void Rebuild(State& state, ValueMap loaded) {
    // With a=1 and b=2 loaded and pending changes a=5 and b deleted, the result is a=5 alone.
    // After a DeleteAll the loaded rows are dropped first, because the next save will empty the
    // table.
    state.values = state.pendingDeleteAll ? ValueMap() : std::move(loaded);
    for (const auto& [key, change] : state.pending) {
        if (change) {
            state.values.insert_or_assign(key, *change);
        } else {
            state.values.erase(key);
        }
    }
}

void Put(std::string_view key, Value value) {
    State& state = TheState();
    // Both maps must receive the same value; it is copied here and moved in the next line. A key
    // takes on the type of its latest value, whatever it held before.
    state.pending.insert_or_assign(std::string(key), value);
    state.values.insert_or_assign(std::string(key), std::move(value));
}

template <typename T> const T* Find(std::string_view key) {
    const ValueMap& values = TheState().values;
    auto it = values.find(key);
    // A value of another type reads as missing, with no conversion: after SetInt, GetFloat on that
    // key returns its default. The pointer lasts only until the entry is changed or removed.
    return it != values.end() ? std::get_if<T>(&it->second) : nullptr;
}

// Writes the pending changes inside the open transaction; returns the first failing result code.
int WriteChanges(sqlite3* db, const State& state, std::string& step) {
    int rc = SQLITE_OK;
    if (state.pendingDeleteAll) {
        // The step is set ahead of each operation, so that on failure Save can log which one it
        // was.
        step = "deleting all";
        if ((rc = Exec(db, "DELETE FROM prefs")) != SQLITE_OK) {
            return rc;
        }
    }
    step = "preparing";
    Statement upsert(db, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)");
    Statement remove(db, "DELETE FROM prefs WHERE key = ?1");
    if (!upsert.Ok() || !remove.Ok()) {
        return upsert.Ok() ? remove.PrepareResult() : upsert.PrepareResult();
    }
    for (const auto& [key, change] : state.pending) {
        sqlite3_stmt* stmt = change ? upsert.Get() : remove.Get();
        // A statement that has been stepped must be reset before it takes new bindings, and both
        // statements are reused across the loop.
        sqlite3_reset(stmt);
        // SQLITE_STATIC makes SQLite read the string in place. That holds because the pending map
        // is const here and outlives the step.
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (change) {
            if (const int* i = std::get_if<int>(&*change)) {
                sqlite3_bind_text(stmt, 2, "int", -1, SQLITE_STATIC);
                sqlite3_bind_int64(stmt, 3, *i);
            } else if (const float* f = std::get_if<float>(&*change)) {
                sqlite3_bind_text(stmt, 2, "float", -1, SQLITE_STATIC);
                if (std::isnan(*f)) {
                    // Binding the NaN as a double would store NULL. The quiet NaN 0x7fc00000 is
                    // stored as the integer 2143289344 instead, which ReadValue turns back.
                    sqlite3_bind_int64(stmt, 3, std::bit_cast<uint32_t>(*f));
                } else {
                    // Every float widens to a double exactly, so REAL gives it back bit for bit.
                    sqlite3_bind_double(stmt, 3, *f);
                }
            } else {
                const std::string& s = std::get<std::string>(*change);
                sqlite3_bind_text(stmt, 2, "string", -1, SQLITE_STATIC);
                sqlite3_bind_text(stmt, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
            }
        }
        step = fmt::format("writing \"{}\"", key);
        if ((rc = sqlite3_step(stmt)) != SQLITE_DONE) {
            return rc;
        }
    }
    return SQLITE_OK;
}

} // namespace

// Returns true only when the file is in use with its own contents. False can mean memory only, but
// also that a damaged file was replaced by a fresh one, in which case IsOpen() is still true.
bool Prefs::Open(const fs::path& file) {
    State& state = TheState();
    // Saves the previous file's changes first. With no database open this is skipped, so values
    // set before the first Open stay pending and are laid over what the file holds.
    if (state.db != nullptr) {
        Close();
    }
    state.file = file;
    state.unusableReason.clear();

    auto memoryOnly = [&](std::string reason) {
        Log::Error(Category, "cannot use {}: {}; settings are kept in memory only", file.string(), reason);
        state.unusableReason = std::move(reason);
        Rebuild(state, {});
        return false;
    };

    std::error_code ec;
    fs::path folder = file.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            return memoryOnly(fmt::format("cannot create the folder {} ({})", folder.string(), ec.message()));
        }
    }
    fs::file_status status = fs::status(file, ec);
    // A missing file is fine, since SQLite creates it; a folder or device at that path is not.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return memoryOnly("it is not a regular file");
    }

    OpenResult opened = TryOpen(file);
    if (opened.failure == Failure::Unusable) {
        return memoryOnly(opened.reason);
    }
    bool fellBack = false;
    if (opened.failure == Failure::Damaged) {
        std::string moveError;
        fs::path aside = MoveAside(file, moveError);
        if (aside.empty()) {
            return memoryOnly(
                fmt::format("it is damaged ({}) and could not be moved aside ({})", opened.reason, moveError));
        }
        Log::Error(Category, "{} is damaged ({}); moved it to {} and started with default settings", file.string(),
                   opened.reason, aside.string());
        fellBack = true;
        // The path is free now, so this creates a new database. Any failure this time ends in
        // memory only, so a file is moved aside at most once per Open.
        opened = TryOpen(file);
        if (opened.failure != Failure::None) {
            return memoryOnly(opened.reason);
        }
    }
    state.db = opened.db;
    Rebuild(state, std::move(opened.values));
    return !fellBack;
}

// The values stay in memory and getters go on answering from them; only the file is let go.
void Prefs::Close() {
    State& state = TheState();
    if (state.db != nullptr) {
        Save();
        sqlite3_close_v2(state.db);
        state.db = nullptr;
    } else if (!state.file.empty() && state.HasPending()) {
        Save(); // says that the changes are lost
    }
    state.file.clear();
    state.unusableReason.clear();
}

bool Prefs::IsOpen() { return TheState().db != nullptr; }

fs::path Prefs::FilePath() { return TheState().file; }

void Prefs::SetInt(std::string_view key, int value) { Put(key, value); }

int Prefs::GetInt(std::string_view key, int defaultValue) {
    const int* value = Find<int>(key);
    return value != nullptr ? *value : defaultValue;
}

void Prefs::SetFloat(std::string_view key, float value) { Put(key, value); }

float Prefs::GetFloat(std::string_view key, float defaultValue) {
    const float* value = Find<float>(key);
    return value != nullptr ? *value : defaultValue;
}

void Prefs::SetString(std::string_view key, std::string value) { Put(key, std::move(value)); }

std::string Prefs::GetString(std::string_view key, std::string defaultValue) {
    const std::string* value = Find<std::string>(key);
    return value != nullptr ? *value : defaultValue;
}

bool Prefs::HasKey(std::string_view key) { return TheState().values.contains(key); }

void Prefs::DeleteKey(std::string_view key) {
    State& state = TheState();
    auto it = state.values.find(key);
    // The values mirror the file plus the pending changes: a key not here is not stored either.
    if (it == state.values.end()) {
        return;
    }
    state.values.erase(it);
    // Recorded even for a key that was never saved: it overrides an earlier pending write, and the
    // DELETE then simply matches no row.
    state.pending.insert_or_assign(std::string(key), std::nullopt);
}

void Prefs::DeleteAll() {
    State& state = TheState();
    state.values.clear();
    // Earlier changes no longer matter once the table is emptied. Setting a, calling DeleteAll and
    // setting b leaves only b pending, and Save writes it after the delete.
    state.pending.clear();
    state.pendingDeleteAll = true;
}

bool Prefs::Save() {
    State& state = TheState();
    if (state.db == nullptr) {
        std::string why = state.file.empty()
                              ? std::string("no settings file is open")
                              : fmt::format("{} could not be used ({})", state.file.string(), state.unusableReason);
        Log::Error(Category, "cannot save the settings: {}; they are kept in memory only (unsaved changes: {})", why,
                   state.pending.size());
        return false;
    }
    if (!state.HasPending()) {
        return true;
    }
    std::string step = "starting the transaction";
    // Takes the write lock at once, so another process holding it shows up here, after the busy
    // timeout, and not halfway through the writes.
    int rc = Exec(state.db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
        rc = WriteChanges(state.db, state, step);
    }
    if (rc == SQLITE_OK) {
        step = "committing";
        rc = Exec(state.db, "COMMIT");
    }
    if (rc != SQLITE_OK) {
        // Copied before the ROLLBACK, which would replace the connection's message.
        std::string message = sqlite3_errmsg(state.db);
        // Zero means a transaction is still open. It is not when BEGIN itself failed or SQLite has
        // already rolled back by itself.
        if (sqlite3_get_autocommit(state.db) == 0) {
            Exec(state.db, "ROLLBACK");
        }
        Log::Error(Category, "cannot save the settings to {} ({}: {}); they are kept in memory (unsaved changes: {})",
                   state.file.string(), step, message, state.pending.size());
        return false;
    }
    // Reached only after the commit, so a failed save keeps its changes and the next one tries
    // them again.
    state.pending.clear();
    state.pendingDeleteAll = false;
    return true;
}

// Unlike Close, this saves nothing: pending changes and values are dropped and the state is as
// before the first Open.
void Prefs::Reset() {
    State& state = TheState();
    if (state.db != nullptr) {
        sqlite3_close_v2(state.db);
        state.db = nullptr;
    }
    state.file.clear();
    state.unusableReason.clear();
    state.values.clear();
    state.pending.clear();
    state.pendingDeleteAll = false;
}

} // namespace ob
