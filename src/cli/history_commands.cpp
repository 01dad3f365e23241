/*
 * Prints the kept history to the terminal and adds this terminal's own runs to it. The list and
 * the single entry share one opening step, which gives a store or has already said why not, so the
 * callers just return the failure status. Rows and entries become text in functions that touch no
 * store; that text goes to standard output in one write, messages to standard error. Keeping a run
 * gathers its command, request and record into one entry and reports no status back.
 */
#include "cli/history_commands.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/kept_runs.hpp"
#include "cli/system.hpp"
#include "history/history.hpp"
#include "modes/own_modes.hpp"
#include "provider/choose.hpp"
#include "util/text.hpp"

namespace pelkora::cli {

namespace {

constexpr std::size_t kListed = 50;
constexpr std::size_t kLineChars = 60;

// An ending other than the three known ones is the kind of an error, as run_request records it for
// a failed call, and is shown raw.
std::string ending_text(std::string_view ending) {
    if (ending == history_ending::done) return "baigta";
    if (ending == history_ending::cut_off) return "nepilnas";
    if (ending == history_ending::cancelled) return "nutraukta";
    return "klaida: " + std::string(ending);
}

// Comparing byte sizes is enough to see that something was cut: 61 plain letters come back as 60
// and get the ellipsis, exactly 60 stay as they are.
std::string shortened(std::string_view text) {
    std::string out = first_scalars(text, kLineChars);
    if (out.size() < text.size()) out += "…";
    return out;
}

void write_out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The history as it is, or nothing with the reason said on standard error.
std::unique_ptr<HistoryStore> open_for_reading(const Settings& settings) {
    if (!settings.history.keep) {
        std::fputs("pelkora-cli: istorija išjungta nustatymuose\n", stderr);
        return nullptr;
    }
    auto files = make_history_files();
    if (!files) {
        std::fputs("pelkora-cli: šioje sistemoje istorija nesaugoma\n", stderr);
        return nullptr;
    }
    OpenedHistory opened = files->open();
    switch (opened.how) {
        case HistoryOpened::opened:
            break;
        // Not a failure: the store is still returned, and the command goes on after this notice.
        case HistoryOpened::set_aside:
            std::fprintf(stderr,
                         "pelkora-cli: istorijos failas buvo sugadintas; jis padėtas į šalį kaip "
                         "%s, pradėta nauja istorija\n",
                         opened.set_aside_as.string().c_str());
            break;
        case HistoryOpened::newer:
            std::fputs(
                "pelkora-cli: istoriją įrašė naujesnė Pelkoros versija; ji paliekama kaip yra\n",
                stderr);
            return nullptr;
        case HistoryOpened::failed:
            std::fprintf(stderr, "pelkora-cli: istorijos atidaryti nepavyko: %s\n",
                         opened.detail.c_str());
            return nullptr;
    }
    // The store is a member of a local object, so a plain return would not move it out.
    return std::move(opened.store);
}

std::string title_of(std::string_view mode_name, std::string_view instruction) {
    return std::string(instruction.empty() ? mode_name : instruction);
}

}  // namespace

std::string history_line(const HistorySummary& row, std::string_view local_time) {
    std::string line = std::to_string(row.id) + "  " + std::string(local_time) + "  " +
                       shortened(title_of(row.mode_name, row.instruction)) + "  " +
                       shortened(row.selection_line) + " → " + shortened(row.answer_line);
    // A finished run carries no ending here; a cut-off one closes its line with "(nepilnas)". The
    // page, by contrast, names the ending in its heading even for a finished run.
    if (row.ending != history_ending::done) line += "  (" + ending_text(row.ending) + ")";
    return line + "\n";
}

std::string history_page(const HistoryEntry& e, std::string_view local_time) {
    std::string page = "#" + std::to_string(e.id) + " · " + std::string(local_time) + " · " +
                       title_of(e.mode_name, e.instruction) + " · " + e.provider + " · " + e.model +
                       " · " + ending_text(e.ending);
    if (e.pasted) page += " · įklijuota";
    page += "\n\n— Pažymėtas tekstas —\n" + e.selection;
    if (!e.selection.ends_with('\n')) page += '\n';
    // What stands before a part already ends in a newline, so the leading one here makes an empty
    // line between parts. An empty text has no final newline and gets one, which keeps the next
    // heading on a line of its own.
    const auto part = [&page](std::string_view heading, const std::string& text) {
        page += "\n— " + std::string(heading) + " —\n" + text;
        if (!text.ends_with('\n')) page += '\n';
    };
    part("Atsakymas", e.answer);
    // Each follow-up under the answer it was asked on, as the window showed them.
    for (const HistoryTurn& turn : e.turns) {
        part("Klausimas", turn.question);
        part(turn.ending == history_ending::done ? "Atsakymas"
                                                 : "Atsakymas (" + ending_text(turn.ending) + ")",
             turn.answer);
    }
    return page;
}

int history_list_command(const HistoryList& list, const Settings& settings) {
    const auto store = open_for_reading(settings);
    if (!store) return kExitFailed;
    auto rows = store->list(list.search, kListed);
    if (!rows) {
        std::fprintf(stderr, "pelkora-cli: istorijos perskaityti nepavyko: %s\n",
                     rows.error().message.c_str());
        return kExitFailed;
    }
    // Finding nothing is a normal result: the status is success and standard output stays empty.
    if (rows->empty()) {
        std::fputs(
            list.search.empty() ? "pelkora-cli: istorija tuščia\n" : "pelkora-cli: nieko nerasta\n",
            stderr);
        return kExitOk;
    }
    std::string out;
    for (const auto& row : *rows) out += history_line(row, local_time_text(row.at_ms));
    write_out(out);
    return kExitOk;
}

int history_show_command(const HistoryShow& show, const Settings& settings) {
    const auto store = open_for_reading(settings);
    if (!store) return kExitFailed;
    auto found = store->get(show.id);
    if (!found) {
        std::fprintf(stderr, "pelkora-cli: istorijos perskaityti nepavyko: %s\n",
                     found.error().message.c_str());
        return kExitFailed;
    }
    // The lookup answers on two levels: the outer result fails when reading does, the inner one is
    // empty when no entry has this number. Unlike an empty list, that counts as a failure.
    if (!*found) {
        std::fputs("pelkora-cli: tokio įrašo istorijoje nėra\n", stderr);
        return kExitFailed;
    }
    write_out(history_page(**found, local_time_text((*found)->at_ms)));
    return kExitOk;
}

void keep_cli_run(const Settings& settings, const ModeRun& run, std::string_view text,
                  const GenerateRequest& request, const RunRecord& record) {
    if (!settings.history.keep) return;
    auto files = make_history_files();
    if (!files) return;
    const auto mode = find_mode(settings, run.mode);
    FinishedRun kept;
    kept.started = std::chrono::system_clock::now();
    kept.mode = run.mode;
    // When the settings hold no such mode, its id stands in for the name and the output counts as
    // Markdown.
    kept.mode_name = mode ? mode->name : run.mode.text();
    kept.output = mode ? mode->output : OutputKind::markdown;
    kept.options = run.options;
    kept.provider = is_gemini(settings) ? std::string("gemini") : settings.provider.base_url;
    kept.model = request.model;
    kept.selection = std::string(text);
    kept.answer = record.answer;
    kept.ending = record.ending;
    kept.error = record.error;
    kept.sources = record.sources;
    kept.notes = record.notes;
    // A run cancelled before any visible text came leaves no entry. A failed run with an empty
    // answer is still kept, together with its error.
    if (kept.ending == history_ending::cancelled && trim_unicode_space(kept.answer).empty()) return;
    // The worker's write is done before it ends, at the end of this scope.
    History history(std::move(files), std::cerr, [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    });
    history.apply(settings.history);
    history.keep(history_entry(kept));
}

}  // namespace pelkora::cli
