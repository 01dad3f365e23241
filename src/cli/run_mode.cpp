/*
 * Turns a parsed command into a request, runs it and shows the answer as it arrives. Answer text
 * goes straight to standard output, while errors, sources and notes go to standard error through
 * one function that makes them fit for a terminal. The request has to be made first, as the run
 * takes it complete. Alongside the printing, the run fills a record with the answer, its ending,
 * sources and notes, which the caller can keep in the history.
 */
#include "cli/run_mode.hpp"

#include <cstdio>
#include <variant>
#include <vector>

#include "cli/system.hpp"
#include "gemini/errors.hpp"
#include "modes/catalogue.hpp"
#include "modes/instruction.hpp"
#include "modes/own_modes.hpp"
#include "modes/picture_prompt.hpp"
#include "modes/prompt.hpp"
#include "provider/choose.hpp"
#include "util/text.hpp"

namespace pelkora::cli {

namespace {

constexpr std::string_view kSearchNote =
    "Patikrinta be paieškos internete (nemokamas raktas paieškos neleidžia) – gali būti netikslu.";
constexpr std::string_view kNoSearchNote =
    "Patikrinta be paieškos internete (ji veikia tik su Gemini) – gali būti netikslu.";
constexpr std::string_view kInterruptedNote =
    "Ryšys su serveriu nutrūko anksčiau, nei atsakymas baigėsi – jis gali būti nepilnas.";
constexpr std::string_view kCutOffNote =
    "Atsakymas per ilgas ir buvo nukirptas – pažymėk trumpesnę ištrauką.";

void write_out(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

bool has_fallback(const CallOutcome& outcome, Fallback fallback) {
    for (Fallback f : outcome.fallbacks)
        if (f == fallback) return true;
    return false;
}

void print_sources(const std::vector<Source>& sources) {
    for (const Source& source : sources) {
        if (source.title.empty())
            write_err_line(source.uri);
        else
            write_err_line(source.title + " — " + source.uri);
    }
}

}  // namespace

// The mode is looked up by the run's options as well as its id. A null picture means a run on
// text; with a picture, the text is left out of the prompt.
Result<GenerateRequest> make_request(const ModeRun& run, std::string_view text,
                                     const Settings& settings,
                                     std::shared_ptr<const EncodedImage> picture) {
    const auto mode = find_run_mode(settings, run.mode, run.options);
    if (!mode) return fail("nėra savo režimo „" + run.mode.text() + "“");
    // The picture has to be tested here, before it is moved into the request below and the pointer
    // becomes null.
    ModePrompt prompt = picture
                            ? compose_picture_prompt(*mode, settings.answer_language, run.options)
                            : compose_prompt(*mode, settings.answer_language, text, run.options);
    GenerateRequest request;
    request.image = std::move(picture);
    request.model = run_model(settings);
    request.system_instruction = std::move(prompt.system_instruction);
    request.user_text = std::move(prompt.user_text);
    request.json_output = mode->output == OutputKind::json;
    request.use_search = mode->search;
    request.minimal_thinking = is_gemini(settings);
    return request;
}

void write_err_line(std::string_view text) {
    // Server texts come through here (error messages, source titles): no
    // escape sequence of theirs may reach the terminal.
    const std::string line = terminal_line(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

bool is_blank_selection(std::string_view text) {
    return trim_unicode_space(text).empty();
}

void print_error(std::string_view title, std::string_view message) {
    std::string line(title);
    line += ": ";
    line += message;
    write_err_line(line);
}

void print_nothing_selected() {
    print_error("Nepažymėtas tekstas", "Pažymėk tekstą pele ir paspausk klavišą dar kartą.");
}

// Returns the exit status. A null record is allowed: the results then go to a local one that is
// thrown away.
int run_request(const GenerateRequest& request, std::string_view key, Provider& provider,
                InterruptWatcher& interrupts, RunRecord* record) {
    RunRecord ignored;
    RunRecord& out = record != nullptr ? *record : ignored;
    CancelSignal cancel;
    std::string answer;
    std::vector<Source> sources;
    // Each piece is both collected and written at once, so the user sees the answer grow and the
    // whole of it is still there for the record and the checks below.
    const StreamSink sink = [&](const StreamEvent& event) {
        if (const auto* text = std::get_if<event::Text>(&event)) {
            answer += text->text;
            write_out(text->text);
        } else if (const auto* group = std::get_if<event::Sources>(&event)) {
            sources = group->sources;  // a later group replaces an earlier one
        }
    };

    // The lambda keeps the scope as short as the call. Once it returns, Ctrl+C no longer fires the
    // signal but ends the process, and the watcher holds no pointer to the local signal.
    auto outcome = [&] {
        InterruptWatcher::Scope scope(interrupts, cancel);
        return provider.stream_generate(key, request, cancel, sink);
    }();
    out.answer = answer;
    out.sources = sources;
    // Tested before the outcome, so that a cancelled call is not reported as an error. The part of
    // the answer received so far is already in the record.
    if (cancel.fired()) {
        out.ending = "cancelled";
        return kExitInterrupted;
    }

    // Keeps the shell prompt and our own lines off the answer's last line.
    if (!answer.empty() && answer.back() != '\n' && output_is_terminal()) write_out("\n");

    // A call that succeeds with nothing but white space is turned into an error, with the
    // provider's own explanation, and then takes the same path as a failed call.
    if (outcome.ok() && trim_unicode_space(answer).empty())
        outcome = fail(ProviderError{provider.empty_answer()});
    if (!outcome.ok()) {
        out.ending = outcome.error().shown.kind;
        out.error = outcome.error().shown;
        print_error(outcome.error().shown.title, outcome.error().shown.message);
        return kExitFailed;
    }
    // A cut-off answer is still a success for the exit status; the record's ending and the notes
    // below tell the difference.
    out.ending = outcome->truncated || outcome->interrupted ? "cut_off" : "done";
    // Notes go to the record too, so the kept entry can carry the same warnings the terminal
    // showed.
    const auto note = [&](std::string_view line) {
        out.notes.emplace_back(line);
        write_err_line(line);
    };

    print_sources(sources);
    if (has_fallback(*outcome, Fallback::SearchDropped)) note(kSearchNote);
    if (has_fallback(*outcome, Fallback::SearchUnavailable)) note(kNoSearchNote);
    if (outcome->truncated) note(kCutOffNote);
    if (outcome->interrupted) note(kInterruptedNote);
    return kExitOk;
}

}  // namespace pelkora::cli
