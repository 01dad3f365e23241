// The history file: one kept answer's write as the worker does it (the entry
// and the trimming after it), a search over 10,000 entries, and the file's
// size per 1,000 typical entries.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "history/sqlite/sqlite_history.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'800'000'000'000;

// Words of everyday Lithuanian office text, in their many endings.
const std::vector<std::string> kWords = {
    "savivaldybė", "tarybos",      "posėdis",     "sprendimas", "biudžetas",   "mokykla",
    "gyventojai",  "prašymas",     "terminas",    "sutartis",   "paslauga",    "mokestis",
    "ataskaita",   "vadovas",      "darbuotojai", "projektas",  "įmonė",       "klientas",
    "sąskaita",    "mokėjimas",    "laiškas",     "atsakymas",  "susitikimas", "pirmadienį",
    "savaitė",     "mėnesio",      "žiemos",      "ąžuolas",    "šiandien",    "rytoj",
    "todėl",       "kadangi",      "tačiau",      "būtina",     "galima",      "pateikti",
    "patvirtinti", "nurodyti",     "kreiptis",    "informuoti", "Vilniaus",    "Kauno",
    "Klaipėdos",   "ministerija",  "įstatymas",   "straipsnis", "punktas",     "priedas",
    "kopija",      "elektroninis", "paštas",      "telefonas",  "adresas",     "skyrius",
    "komisija",    "išvada",
};

std::string text_of(std::mt19937& rng, std::size_t words) {
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) out += (i % 14 == 0) ? ".\n" : " ";
        out += kWords[pick(rng)];
    }
    return out + ".";
}

// A typical run: a paragraph selected (about 80 words), an answer of about
// 200 words, a few notes in what the window showed.
HistoryEntry typical(std::mt19937& rng, std::int64_t at) {
    HistoryEntry e;
    e.at_ms = at;
    e.mode = "santrauka";
    e.mode_name = "Santrauka";
    e.provider = "gemini";
    e.model = "gemini-3.5-flash-lite";
    e.selection = text_of(rng, 80);
    e.answer = text_of(rng, 200);
    e.ending = "done";
    e.shown =
        R"({"output":"markdown","options":{"tone":null,"style":null,"direction":null,"context":null},"sources":[],"notes":[]})";
    return e;
}

class Folder {
public:
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-history-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path path() const { return dir_ / "history.sqlite3"; }

private:
    fs::path dir_;
};

std::unique_ptr<HistoryStore> filled(const fs::path& path, int entries, std::mt19937& rng) {
    OpenedHistory opened = SqliteHistoryFiles(path).open();
    if (!opened.store) return nullptr;
    for (int i = 0; i < entries; ++i) (void)opened.store->add(typical(rng, kNow - entries + i));
    return std::move(opened.store);
}

// What the worker does for each finished run at the default limits: the
// entry, then the oldest beyond 1,000 and beyond 30 days removed.
void BM_HistoryWrite(benchmark::State& state) {
    Folder folder;
    std::mt19937 rng(7);
    auto store = filled(folder.path(), 1000, rng);
    if (!store) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 256; ++i) entries.push_back(typical(rng, 0));
    std::int64_t at = kNow;
    std::size_t i = 0;
    for (auto _ : state) {
        HistoryEntry& e = entries[i++ % entries.size()];
        e.at_ms = ++at;
        auto added = store->add(e);
        benchmark::DoNotOptimize(added);
        (void)store->prune(HistorySettings{}, at);
    }
}
BENCHMARK(BM_HistoryWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The two halves of that write apart: the entry alone, the trimming alone.
void BM_HistoryWriteParts(benchmark::State& state) {
    Folder folder;
    std::mt19937 rng(7);
    auto store = filled(folder.path(), 1000, rng);
    if (!store) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 256; ++i) entries.push_back(typical(rng, 0));
    std::int64_t at = kNow;
    std::size_t i = 0;
    const bool add = state.range(0) == 0;
    for (auto _ : state) {
        if (add) {
            HistoryEntry& e = entries[i++ % entries.size()];
            e.at_ms = ++at;
            auto added = store->add(e);
            benchmark::DoNotOptimize(added);
        } else {
            (void)store->prune(HistorySettings{}, at);
        }
    }
}
BENCHMARK(BM_HistoryWriteParts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The list as the window asks for it (200 lines) over 10,000 entries: a
// common word's beginning (it matches most entries), a rare word, two words,
// and no search at all.
void BM_HistorySearch(benchmark::State& state, const char* search) {
    static Folder folder;
    static std::unique_ptr<HistoryStore> store = [] {
        std::mt19937 rng(11);
        auto s = filled(folder.path(), 10'000, rng);
        // One entry with a word no other has.
        if (s) {
            HistoryEntry rare = typical(rng, kNow - 5000);
            rare.answer += " Kretingalė";
            (void)s->add(rare);
        }
        return s;
    }();
    if (!store) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = store->list(search, 200);
        found = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_HistorySearch, common_prefix, "sav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, rare_word, "kretingale")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, two_words, "ąžuol rytoj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearch, newest, "")->Unit(benchmark::kMillisecond);

// A follow-up kept with its entry: a question of about 10 words and an
// answer of about 120.
HistoryTurn typical_turn(std::mt19937& rng, std::int64_t at) {
    return HistoryTurn{at, text_of(rng, 10), text_of(rng, 120), "done", R"({"notes":[]})"};
}

// One follow-up's turn as the worker keeps it: the turn, then the trimming,
// on a file of 1,000 entries.
void BM_HistoryTurnWrite(benchmark::State& state) {
    Folder folder;
    std::mt19937 rng(5);
    auto store = filled(folder.path(), 1000, rng);
    if (!store) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::vector<HistoryTurn> turns;
    for (int i = 0; i < 256; ++i) turns.push_back(typical_turn(rng, 0));
    std::int64_t at = kNow;
    std::size_t i = 0;
    for (auto _ : state) {
        HistoryTurn& t = turns[i % turns.size()];
        t.at_ms = ++at;
        auto added = store->add_turn(static_cast<std::int64_t>(1 + i++ % 1000), t);
        benchmark::DoNotOptimize(added);
        (void)store->prune(HistorySettings{}, at);
    }
}
BENCHMARK(BM_HistoryTurnWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same searches over 10,000 entries of which every fifth went on with
// two follow-ups: a word is looked for in the turns too.
void BM_HistorySearchWithTurns(benchmark::State& state, const char* search) {
    static Folder folder;
    static std::unique_ptr<HistoryStore> store = [] {
        std::mt19937 rng(13);
        OpenedHistory opened = SqliteHistoryFiles(folder.path()).open();
        if (!opened.store) return std::unique_ptr<HistoryStore>();
        for (int i = 0; i < 10'000; ++i) {
            HistoryEntry e = typical(rng, kNow - 10'000 + i);
            if (i % 5 == 0) e.turns = {typical_turn(rng, e.at_ms), typical_turn(rng, e.at_ms)};
            (void)opened.store->add(e);
        }
        return std::move(opened.store);
    }();
    if (!store) {
        state.SkipWithError("cannot open the history");
        return;
    }
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = store->list(search, 200);
        found = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_HistorySearchWithTurns, common_prefix, "sav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearchWithTurns, two_words, "ąžuol rytoj")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HistorySearchWithTurns, absent_word, "kretingale")
    ->Unit(benchmark::kMillisecond);

// The file (with its log folded in) after 1,000 typical entries.
void BM_HistoryFileSize(benchmark::State& state) {
    double bytes = 0;
    double text = 0;
    {
        std::mt19937 rng(3);
        for (int i = 0; i < 1000; ++i) {
            const HistoryEntry e = typical(rng, 0);
            text += static_cast<double>(e.selection.size() + e.answer.size());
        }
    }
    for (auto _ : state) {
        Folder folder;
        std::mt19937 rng(3);
        auto store = filled(folder.path(), 1000, rng);
        store.reset();  // closing folds the log into the file
        std::error_code ec;
        bytes = static_cast<double>(fs::file_size(folder.path(), ec));
    }
    state.counters["bytes_per_1000"] = bytes;
    state.counters["text_bytes_per_1000"] = text;
}
BENCHMARK(BM_HistoryFileSize)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelkora
