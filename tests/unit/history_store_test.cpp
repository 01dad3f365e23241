// The history file: what is kept and found again, the limits, the switch,
// and files that are damaged, foreign or from a newer version.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/files.hpp"
#include "history/history.hpp"
#include "history/search_words.hpp"
#include "history/sqlite/sqlite_history.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;
using test::make_temp_dir;
using test::put_file;

// The LL suffix makes the product 64-bit before it is scaled: 40 * kDay, used below, is
// 3,456,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
// A fixed time in milliseconds, given both to the entries and to History as its clock, so that an
// entry's age is exact and no result depends on the day the tests run.
constexpr std::int64_t kNow = 1'800'000'000'000;

// The time defaults to kNow, so entries made without one share a time; tests that check the order
// pass their own. The id is not set here: a test that compares a whole entry copies in the id that
// add returned.
HistoryEntry entry(std::string selection, std::string answer, std::int64_t at = kNow) {
    HistoryEntry e;
    e.at_ms = at;
    e.mode = "santrauka";
    e.mode_name = "Santrauka";
    e.provider = "gemini";
    e.model = "gemini-3.5-flash-lite";
    e.selection = std::move(selection);
    e.answer = std::move(answer);
    e.ending = history_ending::done;
    return e;
}

// Each test has a folder of its own. SetUp only names the path and does not make the "data"
// folder: the store makes it when it opens, while a test that writes the file itself first must
// create the folder.
class HistoryStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // The letters outside ASCII put every path of this suite through the handling of such
        // names, not only the texts.
        dir_ = make_temp_dir(u8"pelkora-istorija-ąž-");
        path_ = dir_ / "data" / "history.sqlite3";
    }
    void TearDown() override {
        // With an error code, a removal that fails does not throw out of TearDown. The stores a
        // test holds as locals are already closed by then.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // EXPECT is used because an ASSERT cannot return from a function that gives back a value. The
    // caller may therefore get an empty pointer and checks it before use. The SqliteHistoryFiles
    // object is gone by the time this returns, so the store has to work without it.
    std::unique_ptr<HistoryStore> open_ok() {
        OpenedHistory opened = SqliteHistoryFiles(path_).open();
        EXPECT_EQ(opened.how, HistoryOpened::opened) << opened.detail;
        return std::move(opened.store);
    }
    // Gives the ids in the store's own order, so callers can check the order as well as the
    // matches. A failed list fails the test and gives an empty vector; a result is cut at 100
    // rows, more than any caller here expects.
    std::vector<std::int64_t> ids(HistoryStore& store, std::string_view search) {
        auto found = store.list(search, 100);
        EXPECT_TRUE(found.ok()) << (found ? "" : found.error().message);
        std::vector<std::int64_t> out;
        if (found)
            for (const auto& row : *found) out.push_back(row.id);
        return out;
    }
    // Reads the version over a connection of its own, so the answer comes from the database and
    // not from what the store believes. It gives -1 when no row can be read, which no expected
    // version equals.
    int user_version() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
        const int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        // The statement must go first: sqlite3_close refuses to close a connection that still has
        // an unfinalized statement.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return v;
    }

    fs::path dir_, path_;
};

TEST_F(HistoryStoreTest, EntryComesBackWhole) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    // The line breaks, and the instruction, ending, mark and JSON set below, differ from what
    // entry() gives, so a field that is dropped or swapped on the way shows up in the comparison
    // of the whole entry.
    HistoryEntry e = entry("Pirma eilutė\nantra", "Atsakymas\n\nsu pastraipa");
    e.instruction = "Paversk eilėraščiu";
    e.ending = "quota";
    e.pasted = true;
    e.shown = R"({"output":"markdown","notes":["Atsakymas nutrūko."]})";
    const auto id = store->add(e);
    ASSERT_TRUE(id.ok()) << id.error().message;
    // add reports the new id only through its result, and the comparison below includes the id.
    e.id = *id;
    auto back = store->get(*id);
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, e);
    // An id that does not exist is an answer, not an error: the result is ok and the optional
    // inside it is empty. Callers have to check both levels.
    auto missing = store->get(*id + 1);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    auto rows = store->list("", 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    // The list carries one line of each text: "Pirma eilutė\nantra" shows as "Pirma eilutė", while
    // get above returned both lines.
    EXPECT_EQ((*rows)[0].selection_line, "Pirma eilutė");
    EXPECT_EQ((*rows)[0].answer_line, "Atsakymas");
    EXPECT_TRUE((*rows)[0].pasted);

    EXPECT_EQ(user_version(), kHistorySchemaVersion);
}

TEST_F(HistoryStoreTest, SearchFindsWordsWhateverTheirCaseAndMarks) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    // The entries are one millisecond apart, which fixes the newest-first order d, c, b, a that
    // the cases below expect.
    const auto a = *store->add(entry("Šiandien ąžuolas žaliuoja", "Medis auga", kNow - 3));
    const auto b = *store->add(entry("ČESNAKAS IR SVOGŪNAI", "Daržovės", kNow - 2));
    auto with_instruction = entry("tekstas", "kitas atsakymas", kNow - 1);
    with_instruction.instruction = "Išversk į anglų kalbą";
    const auto c = *store->add(with_instruction);
    // The text is made of what the full-text query language treats as syntax: a quote, AND, NEAR,
    // a column filter, a star. Typed text that reached the query unquoted would fail there or mean
    // something else.
    const auto d = *store->add(entry("quote \" and AND NEAR(x y) col:word", "-- * ^", kNow));

    struct Case {
        const char* typed;
        std::vector<std::int64_t> found;
    };
    // Two cases traced: "cesnakas medis" finds nothing because the first word is only in b and the
    // second only in a. "anglu kalba" finds c, whose instruction has "anglų kalbą", because the
    // marks are dropped on both sides.
    const std::vector<Case> cases = {
        {"", {d, c, b, a}},          // newest first
        {"ąžuolas", {a}},            // as written
        {"ĄŽUOLAS", {a}},            // capitals
        {"azuolas", {a}},            // typed without the marks
        {"ąžuol", {a}},              // a word's beginning
        {"česnakas svogūnai", {b}},  // every word, in any column
        {"cesnakas medis", {}},      // not both in one entry
        {"daržovės", {b}},           // the answer
        {"išversk", {c}},            // the instruction
        {"anglu kalba", {c}},
        {"\"", {d, c, b, a}},  // the search syntax is only text
        {"AND", {d}},
        {"NEAR(x", {d}},
        {"col:word", {d}},
        {"-- * ^", {d, c, b, a}},  // marks alone search for nothing
        {"  \t ", {d, c, b, a}},
    };
    // The loop's c hides the id c above; the table already holds copies of the ids.
    for (const Case& c : cases) EXPECT_EQ(ids(*store, c.typed), c.found) << c.typed;
}

TEST_F(HistoryStoreTest, LimitsDropTheOldestAndTheSurplus) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    struct Case {
        const char* name;
        // In order: the switch, the greatest age in days (nullopt for no age limit) and the
        // greatest number of entries. Both limits apply together: with 7 days and at most 5, age
        // leaves eight of the ten and the number then leaves five.
        HistorySettings limits;
        std::size_t left;
    };
    // Ten entries a day apart, the newest now.
    const std::vector<Case> cases = {
        {"7 days", {true, 7, 1000}, 8},  // ages 0..7 days stay
        {"30 days", {true, 30, 1000}, 10},
        {"until removed, at most 3", {true, std::nullopt, 3}, 3},
        {"7 days, at most 5", {true, 7, 5}, 5},
        {"at most 1", {true, 90, 1}, 1},
    };
    for (const Case& c : cases) {
        store.reset();  // Windows removes no file that is open
        // Each case starts from a new file, or what the case before had pruned would change the
        // count.
        ASSERT_TRUE(SqliteHistoryFiles(path_).remove_all().ok());
        store = open_ok();
        // Written oldest first, as in real use: entry i is i days old. With a 7-day limit, i = 8
        // and 9 go, and the one exactly 7 days old stays, which makes 8.
        for (int i = 9; i >= 0; --i)
            ASSERT_TRUE(
                store->add(entry("tekstas " + std::to_string(i), "ats", kNow - i * kDay)).ok());
        // The present time is passed in, so the cutoff is exact to the millisecond.
        ASSERT_TRUE(store->prune(c.limits, kNow).ok()) << c.name;
        auto rows = store->list("", 100);
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows->size(), c.left) << c.name;
        // What stays is the newest.
        EXPECT_EQ(rows->front().at_ms, kNow) << c.name;
        // The removed ones are gone from the search too.
        EXPECT_EQ(ids(*store, "tekstas").size(), c.left) << c.name;
    }
}

TEST_F(HistoryStoreTest, RemovedEntryIsGoneFromListAndSearch) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    const auto a = *store->add(entry("obuolys", "vaisius"));
    // Both entries share the word "vaisius", so the searches below show that a removal takes out
    // only the removed entry's words from the index and leaves the other's.
    const auto b = *store->add(entry("kriaušė", "vaisius", kNow + 1));
    ASSERT_TRUE(store->remove(a).ok());
    EXPECT_EQ(ids(*store, ""), std::vector<std::int64_t>{b});
    EXPECT_EQ(ids(*store, "obuolys"), std::vector<std::int64_t>{});
    EXPECT_EQ(ids(*store, "vaisius"), std::vector<std::int64_t>{b});
    // The text is overwritten in the file, not only unlinked.
    store.reset();
    // The store is closed before the bytes are read: when its last connection closes, SQLite folds
    // the write-ahead log into the main file. The word is plain ASCII, so its stored bytes are
    // exactly what is searched for.
    EXPECT_EQ(file_bytes(path_).find("obuolys"), std::string::npos);
}

TEST_F(HistoryStoreTest, AnswerAtTheCapIsKeptWholeAndAboveItNotAtAll) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    std::string huge(kHistoryMaxTextBytes, 'a');
    // The spaces break the text into words of 999 letters instead of one giant word. The first one
    // is at position 0, so the comparison below also shows that the text is not trimmed.
    for (std::size_t i = 0; i < huge.size(); i += 1000) huge[i] = ' ';
    // The answer alone fills the cap and the selection comes on top, so the limit is not on the
    // sum of the entry's texts.
    const auto id = store->add(entry("didelis", huge));
    ASSERT_TRUE(id.ok()) << id.error().message;
    auto back = store->get(*id);
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ((*back)->answer, huge);

    // One byte more is refused, not cut to fit, and the refused entry leaves no row behind.
    const auto over = store->add(entry("per didelis", huge + "b"));
    EXPECT_FALSE(over.ok());
    EXPECT_EQ(ids(*store, "").size(), 1u);
}

TEST_F(HistoryStoreTest, DamagedOrForeignFileIsSetAsideAndANewOneMade) {
    // A sound SQLite database that belongs to something else: it opens without an error, so only
    // its contents can show that it is not a history file.
    auto make_foreign = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(path_.string().c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES ('mano');", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    };
    auto make_torn = [&] {
        {
            auto store = open_ok();
            // 200 answers of 3000 bytes make about 600,000 bytes, so the file has many pages
            // behind the first 4096 bytes for the noise to hit.
            for (int i = 0; i < 200; ++i) (void)store->add(entry("t", std::string(3000, 'x')));
        }
        // Read after the block above has closed the store, so the entries are in the main file and
        // not still in the log.
        std::string bytes = file_bytes(path_);
        // The header stays, the pages behind it are noise.
        for (std::size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i * 31);
        put_file(path_, bytes);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"text", [&] { put_file(path_, "{\"not\": \"a database\"}"); }},
        {"foreign database", make_foreign},
        {"torn pages", make_torn},
    };
    for (const Case& c : cases) {
        // Clears the set-aside files of the case before as well; otherwise the free name would no
        // longer be ".bad.2".
        fs::remove_all(path_.parent_path());
        fs::create_directories(path_.parent_path());
        c.make();
        // Taken before the store sees the file. The set-aside copy must match it byte for byte, so
        // finding the damage may not write to the file.
        const std::string before = file_bytes(path_);
        // A set-aside file already there is not overwritten.
        fs::path first_bad = path_;
        first_bad += ".bad";
        put_file(first_bad, "earlier");

        OpenedHistory opened = SqliteHistoryFiles(path_).open();
        ASSERT_EQ(opened.how, HistoryOpened::set_aside) << c.name << ": " << opened.detail;
        ASSERT_TRUE(opened.store) << c.name;
        fs::path second_bad = path_;
        second_bad += ".bad.2";
        EXPECT_EQ(opened.set_aside_as, second_bad) << c.name;
        EXPECT_EQ(file_bytes(first_bad), "earlier") << c.name;
        EXPECT_EQ(file_bytes(second_bad), before) << c.name;
        EXPECT_TRUE(opened.store->add(entry("naujas", "įrašas")).ok()) << c.name;
        EXPECT_EQ(ids(*opened.store, "").size(), 1u) << c.name;
        // Closes the new file before it is opened again below and before the next case removes the
        // folder.
        opened.store.reset();
        // And the next start opens the new file as it is.
        EXPECT_EQ(SqliteHistoryFiles(path_).open().how, HistoryOpened::opened) << c.name;
    }
}

TEST_F(HistoryStoreTest, AFileAnotherProgramHoldsLockedIsLeftWhereItIs) {
    {
        auto store = open_ok();
        ASSERT_TRUE(store->add(entry("mano", "atsakymas")).ok());
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path_.string().c_str(), &holder), SQLITE_OK);
    // The exclusive transaction keeps other connections out, so the store meets a busy file, which
    // is whole and must not be taken for a damaged one.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    // Busy past the store's wait: not opened, and nothing moved aside.
    OpenedHistory opened = SqliteHistoryFiles(path_).open();
    EXPECT_EQ(opened.how, HistoryOpened::failed);
    EXPECT_FALSE(opened.store);
    EXPECT_TRUE(opened.set_aside_as.empty());
    fs::path bad = path_;
    bad += ".bad";
    EXPECT_FALSE(fs::exists(bad));

    // The commit alone does not free the file: in exclusive locking mode the connection keeps its
    // lock until it is closed.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The entry written before the lock is still there, so the failed open cost nothing.
    EXPECT_EQ(ids(*open_ok(), "").size(), 1u);
}

TEST_F(HistoryStoreTest, NewerFileIsLeftUntouchedUntilCleared) {
    {
        auto store = open_ok();
        ASSERT_TRUE(store->add(entry("senas", "įrašas")).ok());
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open(path_.string().c_str(), &db);
        // 99 stands for a version above the program's own. The checkpoint moves the log into the
        // main file, so the bytes read next hold both the new version and the entry.
        sqlite3_exec(db, "PRAGMA user_version = 99; PRAGMA wal_checkpoint(TRUNCATE);", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string before = file_bytes(path_);
    OpenedHistory opened = SqliteHistoryFiles(path_).open();
    EXPECT_EQ(opened.how, HistoryOpened::newer);
    EXPECT_FALSE(opened.store);
    EXPECT_EQ(file_bytes(path_), before);

    std::ostringstream said;
    {
        History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
        history.apply(HistorySettings{});
        history.keep(entry("naujas", "neišsaugomas"));
        // The calls may return before their work is done, so state, file and messages are read
        // only after wait_idle, here and in the tests below.
        history.wait_idle();
        EXPECT_EQ(history.state(), HistoryState::newer);
        EXPECT_EQ(file_bytes(path_), before);
        EXPECT_NE(said.str().find("newer version"), std::string::npos) << said.str();

        // Clearing is what ends the newer state: the file is replaced by one of the current
        // version, and the next entry is kept in it.
        history.clear();
        history.keep(entry("po išvalymo", "išsaugomas"));
        history.wait_idle();
        EXPECT_EQ(history.state(), HistoryState::on);
    }
    EXPECT_EQ(user_version(), kHistorySchemaVersion);
    // One entry: neither the old file's nor the one offered while the file was too new, which was
    // dropped and not held for later.
    EXPECT_EQ(ids(*open_ok(), "").size(), 1u);
}

TEST_F(HistoryStoreTest, SwitchingOffRemovesTheFilesAtOnce) {
    std::ostringstream said;
    History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
    history.apply(HistorySettings{});
    history.keep(entry("slaptas", "tekstas"));
    history.wait_idle();
    ASSERT_EQ(history.state(), HistoryState::on);
    ASSERT_TRUE(fs::exists(path_));

    history.apply(HistorySettings{false, 30, 1000});
    // Offered after the switch went off: it must not bring the file back, which the loop below
    // checks together with the log and shared-memory files.
    history.keep(entry("išjungus", "nelieka"));
    history.wait_idle();
    EXPECT_EQ(history.state(), HistoryState::off);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path p = path_;
        p += suffix;
        EXPECT_FALSE(fs::exists(p)) << suffix;
    }

    // On again: a new, empty file.
    history.apply(HistorySettings{});
    // 99 would mean that the callback never ran and 98 that the list failed; only 0 means an empty
    // history. The callback writes to this local, so wait_idle must come before it goes out of
    // scope.
    std::size_t listed = 99;
    history.list("", 10, [&](History::Listed rows) { listed = rows ? rows->size() : 98; });
    history.wait_idle();
    EXPECT_EQ(listed, 0u);
    // Switching off and on again is not a failure, so nothing is said.
    EXPECT_EQ(said.str(), "");
}

TEST_F(HistoryStoreTest, FailedWriteIsSaidOnceAndTheNextOneWorks) {
    std::ostringstream said;
    History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
    history.apply(HistorySettings{});
    // One byte above the cap makes a write fail without touching the disk's rights or the file.
    const std::string too_big(kHistoryMaxTextBytes + 1, 'x');
    history.keep(entry("a", too_big));
    history.keep(entry("b", too_big));
    history.keep(entry("c", "telpa"));
    std::vector<std::int64_t> found;
    history.list("", 10, [&](History::Listed rows) {
        for (const auto& row : *rows) found.push_back(row.id);
    });
    history.wait_idle();
    // The third entry is kept after two failures: a write that fails does not switch the history
    // off.
    EXPECT_EQ(found.size(), 1u);
    const std::string text = said.str();
    EXPECT_NE(text.find("could not be kept"), std::string::npos) << text;
    // The first and the last place being the same means the message is there exactly once. The
    // check above is needed too, as both searches also agree when there is none.
    EXPECT_EQ(text.find("could not be kept"), text.rfind("could not be kept")) << text;
}

// A turn's write: kept, not kept (no such entry), or failed.
std::string turn_written(const Result<bool>& r) {
    // Giving text instead of a bool keeps an error apart from a missing entry, and a failed check
    // prints the store's own message.
    return !r ? "failed: " + r.error().message : (*r ? "kept" : "no entry");
}

// The shown field is set to "{}", so a turn built here can be compared whole with the one read
// back.
HistoryTurn turn(std::string question, std::string answer, std::int64_t at = kNow,
                 std::string ending = history_ending::done) {
    return HistoryTurn{at, std::move(question), std::move(answer), std::move(ending), "{}"};
}

TEST_F(HistoryStoreTest, TurnsComeBackWithTheirEntryAndAreFoundByAWord) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    const auto a = *store->add(entry("Kas yra ąžuolas?", "Medis.", kNow - 2));
    const auto b = *store->add(entry("Kas yra beržas?", "Irgi medis.", kNow - 1));
    // Its time is after the other turn's kNow + 1, so it is expected second. It has an ending and
    // an error of its own: a turn that failed is kept like any other.
    HistoryTurn failed = turn("O kodėl jis žalias?", "Dalis", kNow + 5, "network");
    failed.shown = R"({"notes":[],"error":{"kind":"network","title":"Nėra ryšio","message":"x"}})";
    ASSERT_EQ(turn_written(
                  store->add_turn(a, turn("Kiek gyvena?", "Šimtus metų – ilgaamžis.", kNow + 1))),
              "kept");
    ASSERT_EQ(turn_written(store->add_turn(a, failed)), "kept");
    // An entry that is gone gets none: a turn never makes an entry of its own.
    EXPECT_EQ(turn_written(store->add_turn(b + 1, turn("Kam?", "Niekam."))), "no entry");

    auto back = store->get(a);
    ASSERT_TRUE(back.ok() && back->has_value());
    ASSERT_EQ((*back)->turns.size(), 2u);
    EXPECT_EQ((*back)->turns[0], turn("Kiek gyvena?", "Šimtus metų – ilgaamžis.", kNow + 1));
    EXPECT_EQ((*back)->turns[1], failed);
    EXPECT_TRUE((*store->get(b))->turns.empty());
    auto rows = store->list("", 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    // The first row is b, though a has a turn as late as kNow + 5: the list is ordered by the
    // entry's own time, not by its newest turn.
    EXPECT_EQ((*rows)[0].turns, 0u);
    EXPECT_EQ((*rows)[1].turns, 2u);
    // The list shows the first answer's line, not a turn's.
    EXPECT_EQ((*rows)[1].answer_line, "Medis.");

    struct Case {
        const char* typed;
        std::vector<std::int64_t> found;
    };
    // "azuolas simtus" finds a, with one word in the entry and the other in a turn. "berzas
    // simtus" finds nothing, as the words belong to two conversations. In the last case AND is a
    // word to be found, and neither conversation has it.
    const std::vector<Case> cases = {
        {"ilgaamzis", {a}},         // a follow-up's answer, without its marks
        {"KIEK", {a}},              // its question
        {"žalias", {a}},            // a failed one's question is kept too
        {"medis", {b, a}},          // each entry once, newest first
        {"azuolas simtus", {a}},    // the words may be in different turns
        {"berzas simtus", {}},      // but all in one conversation
        {"kiek gyvena metų", {a}},  // all in one turn
        {"\"metų\" AND", {}},       // the syntax is only text here as well
    };
    for (const Case& c : cases) EXPECT_EQ(ids(*store, c.typed), c.found) << c.typed;

    // Removed with its entry, and its words leave the file too.
    ASSERT_TRUE(store->remove(a).ok());
    EXPECT_EQ(ids(*store, "ilgaamzis"), std::vector<std::int64_t>{});
    EXPECT_EQ(turn_written(store->add_turn(a, turn("Dar?", "Ne."))), "no entry");
    store.reset();
    for (const char* suffix : {"", "-wal"}) {
        fs::path p = path_;
        p += suffix;
        // Looked for as it was stored, with its mark, since this compares raw bytes and not the
        // search's folded words.
        EXPECT_EQ(file_bytes(p).find("ilgaamž"), std::string::npos) << suffix;
    }
}

TEST_F(HistoryStoreTest, AnEntryWithItsTurnsIsKeptWholeOrNotAtAllAndCountsAsOne) {
    auto store = open_ok();
    ASSERT_TRUE(store);
    // Written with its turns at once (as a copied file holds them).
    HistoryEntry e = entry("pokalbis", "pirmas", kNow - 40 * kDay);
    // One turn is as old as the entry and one is from today; the pruning below depends on that
    // spread.
    e.turns = {turn("antras?", "taip", kNow - 40 * kDay), turn("trečias?", "vėl", kNow)};
    const auto id = store->add(e);
    ASSERT_TRUE(id.ok()) << id.error().message;
    e.id = *id;
    EXPECT_EQ(**store->get(*id), e);
    // A turn over the cap takes its entry with it, and alone it is not kept.
    HistoryEntry huge = entry("didelis", "mažas");
    huge.turns = {turn("?", std::string(kHistoryMaxTextBytes + 1, 'x'))};
    // The entry's own texts are small, so it is the turn alone that makes the whole write fail.
    EXPECT_FALSE(store->add(huge).ok());
    EXPECT_FALSE(store->add_turn(*id, huge.turns[0]).ok());
    EXPECT_EQ((*store->get(*id))->turns.size(), 2u);

    // Ten more entries, a day apart; the conversation began 40 days ago but
    // went on today: it is as old as its newest turn.
    for (int i = 9; i >= 0; --i)
        ASSERT_TRUE(store->add(entry("kitas " + std::to_string(i), "ats", kNow - i * kDay)).ok());
    ASSERT_TRUE(store->prune({true, 30, 1000}, kNow).ok());
    EXPECT_EQ(ids(*store, "pokalbis"), std::vector<std::int64_t>{*id});
    // A week later without a new turn it goes, its turns with it.
    ASSERT_TRUE(store->prune({true, 7, 1000}, kNow + 8 * kDay).ok());
    EXPECT_EQ(ids(*store, "pokalbis"), std::vector<std::int64_t>{});
    EXPECT_EQ(ids(*store, "trečias"), std::vector<std::int64_t>{});

    // The number counts entries: turns do not crowd others out. The store
    // is closed first: Windows removes no file that is open.
    store.reset();
    ASSERT_TRUE(SqliteHistoryFiles(path_).remove_all().ok());
    store = open_ok();
    const auto first = *store->add(entry("vienas", "a", kNow - 2));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(turn_written(store->add_turn(first, turn("k?", "t"))), "kept");
    const auto second = *store->add(entry("du", "b", kNow - 1));
    const auto third = *store->add(entry("trys", "c", kNow));
    // Five turns do not count, so three entries are pruned to two. The first goes although its
    // turns are from kNow, later than the second entry: the number limit goes by the entry's own
    // time, unlike the age limit.
    ASSERT_TRUE(store->prune({true, std::nullopt, 2}, kNow).ok());
    EXPECT_EQ(ids(*store, ""), (std::vector<std::int64_t>{third, second}));
    // Two entries are under a limit of three, so nothing more is removed.
    ASSERT_TRUE(store->prune({true, std::nullopt, 3}, kNow).ok());
    EXPECT_EQ(ids(*store, "").size(), 2u);
}

// The first version's schema, as files of it were written.
constexpr const char* kFirstVersionSchema = R"sql(
PRAGMA journal_mode = WAL;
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
PRAGMA user_version = 1;
INSERT INTO entries (at_ms, mode, mode_name, instruction, provider, model, selection, answer,
                     ending, pasted, shown)
VALUES (1799999990000, 'santrauka', 'Santrauka', '', 'gemini', 'gemini-3.5-flash-lite',
        'Senas ąžuolas', 'Medis auga.', 'done', 0, '{"output":"markdown"}'),
       (1799999995000, 'vertimas', 'Vertimas', 'Išversk', 'http://127.0.0.1:11434/v1', 'llama3.2',
        'Labas', 'Hello', 'cut_off', 1, '{"notes":["Atsakymas nutrūko."]}');
)sql";

TEST_F(HistoryStoreTest, AFileOfTheFirstVersionIsMigratedInPlaceWithItsEntriesIntact) {
    // SQLite creates a missing file but not a missing folder.
    fs::create_directories(path_.parent_path());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.string().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db, kFirstVersionSchema, nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_close(db);
    }
    ASSERT_EQ(user_version(), 1);
    const fs::path before_path = path_;
    auto store = open_ok();
    ASSERT_TRUE(store);
    EXPECT_EQ(user_version(), kHistorySchemaVersion);

    auto rows = store->list("", 10);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    auto old = store->get(1);
    ASSERT_TRUE(old.ok() && old->has_value());
    // entry() fills the same mode, provider, model and ending as the first row of the schema
    // above, so only the id and the shown text need setting.
    HistoryEntry want = entry("Senas ąžuolas", "Medis auga.", 1799999990000);
    want.id = 1;
    want.shown = R"({"output":"markdown"})";
    EXPECT_EQ(**old, want);
    auto second = **store->get(2);
    EXPECT_EQ(second.instruction, "Išversk");
    EXPECT_EQ(second.ending, history_ending::cut_off);
    EXPECT_TRUE(second.pasted);
    // Its words are still found, and its entries take turns now.
    EXPECT_EQ(ids(*store, "azuolas"), std::vector<std::int64_t>{1});
    EXPECT_EQ(ids(*store, "isversk"), std::vector<std::int64_t>{2});
    ASSERT_EQ(turn_written(store->add_turn(1, turn("Kiek gyvena?", "Šimtus metų."))), "kept");
    EXPECT_EQ(ids(*store, "simtus"), std::vector<std::int64_t>{1});
    const auto added = store->add(entry("naujas", "įrašas"));
    ASSERT_TRUE(added.ok());
    // The two old rows have ids 1 and 2, so a 3 shows that the numbering goes on after the
    // migration and does not start again.
    EXPECT_EQ(*added, 3);
    store.reset();
    // Opened again, it is the current version as it is.
    store = open_ok();
    EXPECT_EQ((*store->get(1))->turns.size(), 1u);
    EXPECT_EQ(ids(*store, "").size(), 3u);
    // Nothing was set aside.
    fs::path bad = before_path;
    bad += ".bad";
    EXPECT_FALSE(fs::exists(bad));
}

TEST_F(HistoryStoreTest, TurnsGoWithTheEntryTheirLinkNamesAndNeverToOneAfterAClear) {
    std::ostringstream said;
    History history(std::make_unique<SqliteHistoryFiles>(path_), said, [] { return kNow; });
    history.apply(HistorySettings{});
    // The entry's id is not known until it is written, so its turns are queued with this shared
    // link. The link holds the id once the entry has been kept.
    auto link = std::make_shared<HistoryLink>();
    history.keep(entry("pirmas", "atsakymas"), link);
    history.keep_turn(link, turn("Kodėl?", "Todėl."));
    // An entry never kept (the switch, a failed write) leaves its link empty.
    auto unkept = std::make_shared<HistoryLink>();
    history.keep(entry("per didelis", std::string(kHistoryMaxTextBytes + 1, 'x')), unkept);
    history.keep_turn(unkept, turn("Ir?", "Niekur."));
    std::optional<HistoryEntry> got;
    // Needed before link->entry is read on the next line, as the link is filled only when the
    // entry is written.
    history.wait_idle();
    history.get(link->entry, [&](auto r) { got = r.ok() ? *r : std::nullopt; });
    history.wait_idle();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->selection, "pirmas");
    // Exactly one turn: the turn of the entry that was never kept did not land here either.
    ASSERT_EQ(got->turns.size(), 1u);
    EXPECT_EQ(got->turns[0].answer, "Todėl.");

    // An entry opened again takes its turns the same way.
    auto reopened = history.link_to(got->id);
    history.keep_turn(reopened, turn("O dar?", "Dar."));
    // After a clear the numbers start again: the old conversation's turn
    // does not land on the new file's first entry.
    history.clear();
    auto fresh = std::make_shared<HistoryLink>();
    history.keep(entry("naujas", "po išvalymo"), fresh);
    history.keep_turn(link, turn("Senas?", "Nepatenka."));
    history.wait_idle();
    // Here got is still the old entry. The new one has the same number, so the number alone could
    // not keep the old turn out; the link has to know that its entry is gone.
    EXPECT_EQ(fresh->entry, got->id);
    history.get(fresh->entry, [&](auto r) { got = r.ok() ? *r : std::nullopt; });
    history.wait_idle();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->selection, "naujas");
    EXPECT_TRUE(got->turns.empty());
}

TEST(HistorySearchWords, SplitsAtSpaceAndDropsMarksAlone) {
    // Words split at spaces, tabs and line breaks and keep their case. "--" has no letter or digit
    // and is dropped, while the mark inside "a-b" stays.
    EXPECT_EQ(search_words("  žodis \t Kitas\n--  a-b "),
              (std::vector<std::string>{"žodis", "Kitas", "a-b"}));
    // Empty lines at the start are passed over and the spaces around the line are cut.
    EXPECT_EQ(first_line("\n\n  Pirma eilutė  \nantra", 100), "Pirma eilutė");
    // The limit counts letters, not bytes: each of these takes two bytes in UTF-8, so a limit of
    // three bytes would end in the middle of "č".
    EXPECT_EQ(first_line("ąčęėįšųūž", 3), "ąčę");
}

}  // namespace
}  // namespace pelkora
