#include "history/sqlite/sqlite_history.hpp"

#include <sqlite3.h>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "history/private_file.hpp"
#include "history/search_words.hpp"

namespace pelkora {

namespace {

namespace fs = std::filesystem;

// "Pelk" in the file's header: tells our file from any other SQLite file.
constexpr int kApplicationId = 0x50656c6b;
// Enough of a text for its first line in a list.
constexpr int kLineSource = 400;
constexpr std::size_t kLineChars = 160;

// Each step takes the schema from its index to the next version; the first
// makes it. Steps are never edited once released, only added.
constexpr std::array<const char*, kHistorySchemaVersion> kMigrations = {
    // Removal and diacritics: "zalias" finds "žalias", as many Lithuanian
    // texts are typed without their marks; case never counts.
    R"sql(
CREATE TABLE entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    mode TEXT NOT NULL,
    mode_name TEXT NOT NULL,
    instruction TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    selection TEXT NOT NULL,
    answer TEXT NOT NULL,
    ending TEXT NOT NULL,
    pasted INTEGER NOT NULL,
    shown TEXT NOT NULL
);
CREATE INDEX entries_by_time ON entries (at_ms, id);
CREATE VIRTUAL TABLE entries_text USING fts5 (
    selection, instruction, answer,
    content = 'entries', content_rowid = 'id',
    tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER entries_added AFTER INSERT ON entries BEGIN
    INSERT INTO entries_text (rowid, selection, instruction, answer)
    VALUES (new.id, new.selection, new.instruction, new.answer);
END;
CREATE TRIGGER entries_removed AFTER DELETE ON entries BEGIN
    INSERT INTO entries_text (entries_text, rowid, selection, instruction, answer)
    VALUES ('delete', old.id, old.selection, old.instruction, old.answer);
END;
PRAGMA application_id = 1348824171;
)sql",
    // The follow-ups asked on an entry, in their own search index: an entry
    // is found by a word of any of its turns. They go with their entry.
    R"sql(
CREATE TABLE turns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    question TEXT NOT NULL,
    answer TEXT NOT NULL,
    ending TEXT NOT NULL,
    shown TEXT NOT NULL
);
CREATE INDEX turns_by_entry ON turns (entry_id, id);
CREATE VIRTUAL TABLE turns_text USING fts5 (
    question, answer,
    content = 'turns', content_rowid = 'id',
    tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER turns_added AFTER INSERT ON turns BEGIN
    INSERT INTO turns_text (rowid, question, answer)
    VALUES (new.id, new.question, new.answer);
END;
CREATE TRIGGER turns_removed AFTER DELETE ON turns BEGIN
    INSERT INTO turns_text (turns_text, rowid, question, answer)
    VALUES ('delete', old.id, old.question, old.answer);
END;
CREATE TRIGGER entries_turns_removed AFTER DELETE ON entries BEGIN
    DELETE FROM turns WHERE entry_id = old.id;
END;
)sql",
};
static_assert(kApplicationId == 1348824171);

std::string sqlite_message(sqlite3* db, int rc) {
    const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return std::string(text != nullptr ? text : sqlite3_errstr(rc));
}

// One prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return rc_ == SQLITE_OK; }
    int code() const { return rc_; }
    void bind(int index, std::int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
    // SQLITE_TRANSIENT: SQLite copies the text, which need not outlive the call.
    void bind(int index, std::string_view v) {
        sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int step() { return rc_ = sqlite3_step(stmt_); }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        const int n = sqlite3_column_bytes(stmt_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    Error error() const { return Error{sqlite_message(db_, rc_)}; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

Result<void> exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return fail(std::move(text));
}

// A pragma's one integer, or the code of the failure.
struct PragmaValue {
    int rc = SQLITE_OK;
    std::int64_t value = 0;
};
PragmaValue pragma_integer(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    if (!s.prepared()) return {s.code()};
    if (s.step() != SQLITE_ROW) return {s.code() == SQLITE_DONE ? SQLITE_CORRUPT : s.code()};
    return {SQLITE_OK, s.integer(0)};
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { began_ = exec(db, "BEGIN IMMEDIATE").ok(); }
    ~Transaction() {
        if (began_ && !done_) (void)exec(db_, "ROLLBACK");
    }
    bool began() const { return began_; }
    Result<void> commit() {
        done_ = true;
        return exec(db_, "COMMIT");
    }

private:
    sqlite3* db_;
    bool began_ = false;
    bool done_ = false;
};

// Each word becomes a prefix phrase of its own: the user's text never acts
// as the search syntax (quotes, AND, NEAR, columns), only as words to find.
std::vector<std::string> match_phrases(std::string_view typed) {
    std::vector<std::string> out;
    for (const std::string& word : search_words(typed)) {
        std::string phrase = "\"";
        for (const char c : word) {
            if (c == '"') phrase += '"';
            phrase += c;
        }
        phrase += "\"*";
        out.push_back(std::move(phrase));
    }
    return out;
}

// A word may be in the entry or in any of its turns, and each word in a
// different one: one condition per word, the word itself always a bound
// parameter (numbered from `first`), never part of the statement's text.
std::string matching_entries(std::size_t words, int first) {
    std::string where;
    for (std::size_t k = 0; k < words; ++k) {
        const std::string p = "?" + std::to_string(first + static_cast<int>(k));
        where += k == 0 ? "WHERE " : " AND ";
        where += "id IN (SELECT rowid FROM entries_text WHERE entries_text MATCH " + p +
                 " UNION SELECT entry_id FROM turns WHERE id IN (SELECT rowid FROM turns_text "
                 "WHERE turns_text MATCH " +
                 p + "))";
    }
    return where;
}

Result<void> too_big(const std::string& text) {
    if (text.size() <= kHistoryMaxTextBytes) return {};
    return fail("an answer of " + std::to_string(text.size()) +
                " bytes is more than the history keeps; it was not kept");
}

// False when there is no such entry.
Result<bool> insert_turn(sqlite3* db, std::int64_t entry_id, const HistoryTurn& turn) {
    Statement s(db,
                "INSERT INTO turns (entry_id, at_ms, question, answer, ending, shown) "
                "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS (SELECT 1 FROM entries WHERE id = ?1)");
    if (!s.prepared()) return fail(s.error());
    s.bind(1, entry_id);
    s.bind(2, turn.at_ms);
    s.bind(3, turn.question);
    s.bind(4, turn.answer);
    s.bind(5, turn.ending);
    s.bind(6, turn.shown);
    if (s.step() != SQLITE_DONE) return fail(s.error());
    return sqlite3_changes(db) == 1;
}

Result<void> turn_fits(const HistoryTurn& turn) {
    for (const std::string* text : {&turn.question, &turn.answer, &turn.shown})
        if (auto r = too_big(*text); !r) return r;
    return {};
}

class SqliteHistory final : public HistoryStore {
public:
    explicit SqliteHistory(sqlite3* db) : db_(db) {}
    ~SqliteHistory() override { sqlite3_close_v2(db_); }

    Result<std::int64_t> add(const HistoryEntry& e) override {
        for (const std::string* text : {&e.selection, &e.answer, &e.instruction, &e.shown})
            if (auto r = too_big(*text); !r) return fail(r.error());
        for (const HistoryTurn& turn : e.turns)
            if (auto r = turn_fits(turn); !r) return fail(r.error());
        // The row, its turns and their search terms (written by the
        // triggers) land together or not at all.
        Transaction t(db_);
        if (!t.began()) return fail(sqlite_message(db_, sqlite3_errcode(db_)));
        Statement s(db_,
                    "INSERT INTO entries (at_ms, mode, mode_name, instruction, provider, model, "
                    "selection, answer, ending, pasted, shown) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        if (!s.prepared()) return fail(s.error());
        s.bind(1, e.at_ms);
        s.bind(2, e.mode);
        s.bind(3, e.mode_name);
        s.bind(4, e.instruction);
        s.bind(5, e.provider);
        s.bind(6, e.model);
        s.bind(7, e.selection);
        s.bind(8, e.answer);
        s.bind(9, e.ending);
        s.bind(10, std::int64_t{e.pasted ? 1 : 0});
        s.bind(11, e.shown);
        if (s.step() != SQLITE_DONE) return fail(s.error());
        const auto id = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
        for (const HistoryTurn& turn : e.turns)
            if (auto r = insert_turn(db_, id, turn); !r) return fail(r.error());
        if (auto r = t.commit(); !r) return fail(r.error());
        return id;
    }

    Result<bool> add_turn(std::int64_t entry_id, const HistoryTurn& turn) override {
        if (auto r = turn_fits(turn); !r) return fail(r.error());
        // One statement, one transaction: with its search terms or not at all.
        return insert_turn(db_, entry_id, turn);
    }

    Result<std::vector<HistorySummary>> list(std::string_view search, std::size_t limit) override {
        const std::vector<std::string> phrases = match_phrases(search);
        // Newest first is the order they were kept in: the walk from the
        // newest end stops at the first `limit` entries that match.
        const std::string sql =
            "SELECT id, at_ms, mode, mode_name, instruction, ending, pasted, "
            "substr(selection, 1, ?3), substr(answer, 1, ?3), "
            "(SELECT count(*) FROM turns WHERE entry_id = entries.id) FROM entries " +
            matching_entries(phrases.size(), 4) + " ORDER BY id DESC LIMIT ?2";
        Statement s(db_, sql.c_str());
        if (!s.prepared()) return fail(s.error());
        for (std::size_t k = 0; k < phrases.size(); ++k)
            s.bind(4 + static_cast<int>(k), phrases[k]);
        s.bind(2, static_cast<std::int64_t>(limit));
        s.bind(3, std::int64_t{kLineSource});
        std::vector<HistorySummary> out;
        while (s.step() == SQLITE_ROW) {
            HistorySummary row;
            row.id = s.integer(0);
            row.at_ms = s.integer(1);
            row.mode = s.text(2);
            row.mode_name = s.text(3);
            row.instruction = s.text(4);
            row.ending = s.text(5);
            row.pasted = s.integer(6) != 0;
            row.selection_line = first_line(s.text(7), kLineChars);
            row.answer_line = first_line(s.text(8), kLineChars);
            row.turns = static_cast<std::size_t>(s.integer(9));
            out.push_back(std::move(row));
        }
        if (s.code() != SQLITE_DONE) return fail(s.error());
        return out;
    }

    Result<std::optional<HistoryEntry>> get(std::int64_t id) override {
        Statement s(db_,
                    "SELECT id, at_ms, mode, mode_name, instruction, provider, model, selection, "
                    "answer, ending, pasted, shown FROM entries WHERE id = ?1");
        if (!s.prepared()) return fail(s.error());
        s.bind(1, id);
        const int rc = s.step();
        if (rc == SQLITE_DONE) return std::optional<HistoryEntry>();
        if (rc != SQLITE_ROW) return fail(s.error());
        HistoryEntry e;
        e.id = s.integer(0);
        e.at_ms = s.integer(1);
        e.mode = s.text(2);
        e.mode_name = s.text(3);
        e.instruction = s.text(4);
        e.provider = s.text(5);
        e.model = s.text(6);
        e.selection = s.text(7);
        e.answer = s.text(8);
        e.ending = s.text(9);
        e.pasted = s.integer(10) != 0;
        e.shown = s.text(11);
        Statement turns(db_,
                        "SELECT at_ms, question, answer, ending, shown FROM turns "
                        "WHERE entry_id = ?1 ORDER BY id");
        if (!turns.prepared()) return fail(turns.error());
        turns.bind(1, id);
        while (turns.step() == SQLITE_ROW)
            e.turns.push_back(HistoryTurn{turns.integer(0), turns.text(1), turns.text(2),
                                          turns.text(3), turns.text(4)});
        if (turns.code() != SQLITE_DONE) return fail(turns.error());
        return std::optional<HistoryEntry>(std::move(e));
    }

    Result<void> remove(std::int64_t id) override {
        {
            Statement s(db_, "DELETE FROM entries WHERE id = ?1");
            if (!s.prepared()) return fail(s.error());
            s.bind(1, id);
            if (s.step() != SQLITE_DONE) return fail(s.error());
        }
        // The search index only marks a removed entry's words as gone; the
        // user removed it by hand, so its words leave the file too (expired
        // entries' words go as the index merges its parts later).
        return exec(db_,
                    "INSERT INTO entries_text (entries_text) VALUES ('optimize'); "
                    "INSERT INTO turns_text (turns_text) VALUES ('optimize')");
    }

    Result<void> prune(const HistorySettings& limits, std::int64_t now_ms) override {
        Transaction t(db_);
        if (!t.began()) return fail(sqlite_message(db_, sqlite3_errcode(db_)));
        if (limits.days) {
            // A conversation carried on lately is not old.
            Statement s(db_,
                        "DELETE FROM entries WHERE at_ms < ?1 AND NOT EXISTS (SELECT 1 FROM "
                        "turns WHERE turns.entry_id = entries.id AND turns.at_ms >= ?1)");
            if (!s.prepared()) return fail(s.error());
            s.bind(1, now_ms - std::int64_t{*limits.days} * 24 * 60 * 60 * 1000);
            if (s.step() != SQLITE_DONE) return fail(s.error());
        }
        // Counted on the small time index, and only the surplus walked, from
        // the oldest end: the rows themselves hold whole answers.
        const PragmaValue count = pragma_integer(db_, "SELECT count(*) FROM entries");
        if (count.rc != SQLITE_OK) return fail(sqlite3_errstr(count.rc));
        const std::int64_t surplus =
            count.value - std::int64_t{limits.max_entries < 0 ? 0 : limits.max_entries};
        if (surplus > 0) {
            Statement s(db_,
                        "DELETE FROM entries WHERE id IN (SELECT id FROM entries "
                        "ORDER BY id LIMIT ?1)");
            if (!s.prepared()) return fail(s.error());
            s.bind(1, surplus);
            if (s.step() != SQLITE_DONE) return fail(s.error());
        }
        return t.commit();
    }

private:
    sqlite3* db_;
};

enum class Found { ours, fresh, newer, foreign, damaged, unavailable };

struct Inspection {
    Found found = Found::damaged;
    int version = 0;
    std::string detail;
};

// A lock held past the wait, a refused read, a failing disk or a lack of
// memory says nothing of the file: it stays where it is, with the user's
// answers in it. Anything else is the file's own fault (a newer SQLite says
// of torn pages under a full-text index only SQLITE_ERROR).
Inspection unreadable(int rc, std::string detail) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_READONLY:
        case SQLITE_FULL:
        case SQLITE_INTERRUPT:
            return {Found::unavailable, 0, std::move(detail)};
        default:
            return {Found::damaged, 0, std::move(detail)};
    }
}

// What the file holds, read without writing a byte of it.
Inspection inspect(sqlite3* db) {
    const PragmaValue app = pragma_integer(db, "PRAGMA application_id");
    if (app.rc != SQLITE_OK) return unreadable(app.rc, sqlite3_errstr(app.rc));
    const PragmaValue version = pragma_integer(db, "PRAGMA user_version");
    if (version.rc != SQLITE_OK) return unreadable(version.rc, sqlite3_errstr(version.rc));
    const PragmaValue objects = pragma_integer(db, "SELECT count(*) FROM sqlite_schema");
    if (objects.rc != SQLITE_OK) return unreadable(objects.rc, sqlite3_errstr(objects.rc));
    if (app.value == 0 && version.value == 0 && objects.value == 0) return {Found::fresh, 0, {}};
    if (app.value != kApplicationId) return {Found::foreign, 0, "not a history file"};
    if (version.value > kHistorySchemaVersion)
        return {Found::newer, static_cast<int>(version.value), {}};
    if (version.value < 1) return {Found::damaged, 0, "no schema version"};
    Statement check(db, "PRAGMA quick_check(1)");
    if (!check.prepared() || check.step() != SQLITE_ROW)
        return unreadable(check.code(), sqlite_message(db, check.code()));
    if (const std::string verdict = check.text(0); verdict != "ok")
        return {Found::damaged, 0, verdict};
    return {Found::ours, static_cast<int>(version.value), {}};
}

// Each step reads the version again under the write lock: another process
// (the terminal program, a second start) may have migrated meanwhile.
Result<void> migrate(sqlite3* db) {
    for (;;) {
        Transaction t(db);
        if (!t.began()) return fail(sqlite_message(db, sqlite3_errcode(db)));
        const PragmaValue version = pragma_integer(db, "PRAGMA user_version");
        if (version.rc != SQLITE_OK) return fail(sqlite3_errstr(version.rc));
        if (version.value >= kHistorySchemaVersion) return t.commit();
        const int v = static_cast<int>(version.value);
        if (v < 0) return fail("no schema version");
        if (auto r = exec(db, kMigrations[static_cast<std::size_t>(v)]); !r) return r;
        const std::string set = "PRAGMA user_version = " + std::to_string(v + 1);
        if (auto r = exec(db, set.c_str()); !r) return r;
        if (auto r = t.commit(); !r) return r;
    }
}

// history.sqlite3.bad, or .bad.2, .bad.3, ... when that is taken.
fs::path free_bad_name(const fs::path& path) {
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    for (int n = 2; fs::exists(bad, ec) || fs::exists(fs::path(bad) += "-wal", ec); ++n) {
        bad = path;
        bad += ".bad." + std::to_string(n);
    }
    return bad;
}

fs::path companion(const fs::path& path, const char* suffix) {
    fs::path p = path;
    p += suffix;
    return p;
}

struct Connection {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    ~Connection() {
        if (db != nullptr) sqlite3_close_v2(db);
    }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

void open_connection(Connection& c, const fs::path& path) {
    c.rc = sqlite3_open_v2(path.string().c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
    if (c.rc != SQLITE_OK) return;
    sqlite3_extended_result_codes(c.db, 1);
    // The program and the terminal program may write at the same moment.
    sqlite3_busy_timeout(c.db, 5000);
}

// Makes a new, empty store in a connection to a fresh file.
Result<void> make_ready(sqlite3* db) {
    // Write-ahead log: a kill loses at most the transaction under way, and
    // readers never wait for the writer. NORMAL syncing is safe with it
    // against a killed process; a power loss may take the newest entries.
    {
        Statement wal(db, "PRAGMA journal_mode = WAL");
        if (!wal.prepared() || wal.step() != SQLITE_ROW) return fail(wal.error());
        if (wal.text(0) != "wal") return fail("the write-ahead log cannot be used here");
    }
    // A removed answer is overwritten in the file, not only unlinked.
    if (auto r = exec(db, "PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON"); !r) return r;
    return migrate(db);
}

}  // namespace

OpenedHistory SqliteHistoryFiles::open() {
    OpenedHistory out;
    if (auto r = create_private_file(path_); !r) {
        out.detail = r.error().message;
        return out;
    }
    std::string set_aside_why;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection c;
        open_connection(c, path_);
        if (c.rc != SQLITE_OK) {
            out.detail = sqlite_message(c.db, c.rc);
            return out;
        }
        const Inspection found = inspect(c.db);
        if (found.found == Found::unavailable) {
            out.detail = found.detail;
            return out;
        }
        if (found.found == Found::newer) {
            out.how = HistoryOpened::newer;
            out.detail = "schema version " + std::to_string(found.version);
            return out;
        }
        if (found.found == Found::ours || found.found == Found::fresh) {
            if (auto r = make_ready(c.db); !r) {
                out.detail = r.error().message;
                return out;
            }
            out.store = std::make_unique<SqliteHistory>(c.release());
            out.how = set_aside_why.empty() ? HistoryOpened::opened : HistoryOpened::set_aside;
            out.detail = set_aside_why;
            return out;
        }
        if (attempt == 1) break;
        // Damaged or foreign: moved aside whole, with its log, and a new one made.
        sqlite3_close_v2(c.release());
        const fs::path bad = free_bad_name(path_);
        std::error_code ec;
        fs::rename(path_, bad, ec);
        if (ec) {
            out.detail = "cannot set " + path_.string() + " aside: " + ec.message();
            return out;
        }
        fs::rename(companion(path_, "-wal"), companion(bad, "-wal"), ec);
        fs::remove(companion(path_, "-shm"), ec);
        out.set_aside_as = bad;
        set_aside_why = found.detail;
        if (auto r = create_private_file(path_); !r) {
            out.detail = r.error().message;
            return out;
        }
    }
    out.detail = "a new history file could not be made";
    return out;
}

Result<void> SqliteHistoryFiles::remove_all() {
    std::string failed;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        const fs::path p = companion(path_, suffix);
        fs::remove(p, ec);
        if (ec)
            failed += (failed.empty() ? "" : "; ") +
                      ("cannot remove " + p.string() + ": " + ec.message());
    }
    if (!failed.empty()) return fail(std::move(failed));
    return {};
}

}  // namespace pelkora
