#include "app/runs.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>
#include <variant>

#include "app/kept_runs.hpp"
#include "app/paste_back.hpp"
#include "app/windows.hpp"
#include "gemini/errors.hpp"
#include "image/prepare.hpp"
#include "modes/catalogue.hpp"
#include "modes/instruction.hpp"
#include "modes/own_modes.hpp"
#include "modes/picture_prompt.hpp"
#include "provider/choose.hpp"
#include "util/text.hpp"
#include "util/wipe.hpp"

namespace pelkora {

namespace {

using ojson = nlohmann::ordered_json;

// Everything a started run's task owns.
struct RunJob {
    App* app = nullptr;
    RunId id = 0;
    std::shared_ptr<CancelSignal> signal;
    std::shared_ptr<Provider> provider;
    std::string key;
    GenerateRequest request;
    ModeRef mode = ModeId::santrauka;
    std::string text;
    RunOptions options;
    bool inline_place = false;
    std::optional<WindowHandle> target;  // where an inline answer goes
    std::shared_ptr<const EncodedImage> picture;
    // For the history: the mode's name and output, and whose server answered.
    std::string mode_name;
    OutputKind output = OutputKind::markdown;
    std::string provider_name;
    // A follow-up: the run whose answer it was asked on, and its question.
    std::optional<RunId> thread;
    std::string question;
    // Where the conversation is kept in the history: filled for a first
    // answer once kept, handed on to its follow-ups.
    std::shared_ptr<HistoryLink> history;
};

// The payload's runId, when it has a usable one.
std::optional<RunId> run_id_of(const ojson& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find("runId");
    if (it == payload.end() || !(it->is_number_unsigned() || (it->is_number_integer() && *it >= 0)))
        return std::nullopt;
    return it->get<RunId>();
}

void emit_error(App& app, RunId id, const RunError& error) {
    emit_run_event(app, run_event::error,
                   error_payload(error.kind, error.message, id, error.title));
}

// The whole answer of the shown run, kept with the request that asked for
// it, so that follow-ups can carry the conversation on.
void keep_answer(AppState& state, const RunJob& job, const std::string& answer) {
    state.current_run.with([&](CurrentRun& current) {
        if (!current.info || current.info->run_id != job.id) return;
        current.conversation = Conversation{job.request, answer, {}};
        current.history = job.history;
    });
}

// A follow-up's turn, kept with its conversation's entry.
void keep_follow_up(AppState& state, const RunJob& job, const FinishedRun& turn) {
    keep_turn(state, job.history, turn, job.question);
}

// A follow-up's end: answered (with its answer) or not.
void end_follow_up(AppState& state, const RunJob& job, std::optional<std::string> answer) {
    state.current_run.with([&](CurrentRun& current) {
        if (!current.info || current.info->run_id != *job.thread || !current.conversation) return;
        if (FollowUp* turn = find_follow_up(*current.conversation, job.id)) {
            turn->answer = std::move(answer);
            turn->over = true;
        }
    });
}

bool placed_inline(AppState& state, const ModeRef& mode) {
    const auto found = find_mode(state.settings(), mode);
    return found && found->place == Place::inline_;
}

// Gemini cannot run without its key; another server may need none (an
// empty key sends none).
std::optional<std::string> read_run_key(App& app, const Settings& settings) {
    if (is_gemini(settings)) return app.platform.credentials.read_api_key();
    return app.platform.credentials.read_server_key(settings.provider.base_url)
        .value_or(std::string());
}

void run_task(RunJob job) {
    App& app = *job.app;
    AppState& state = *app.state;
    const auto start = app.platform.clock.now();
    FinishedRun kept;
    kept.started = std::chrono::system_clock::now();
    kept.mode = job.mode;
    kept.mode_name = job.mode_name;
    kept.output = job.output;
    kept.options = job.options;
    kept.provider = job.provider_name;
    kept.model = job.request.model;
    kept.selection = job.picture ? std::string(run_text::picture_marker) : job.text;
    kept.picture = job.picture != nullptr;
    std::string answer;
    const StreamSink sink = [&](const StreamEvent& event) {
        if (const auto* text = std::get_if<event::Text>(&event)) {
            answer += text->text;
            if (!job.inline_place)
                emit_run_event(app, run_event::text, text_payload(text->text, job.id));
        } else if (const auto* sources = std::get_if<event::Sources>(&event)) {
            kept.sources.insert(kept.sources.end(), sources->sources.begin(),
                                sources->sources.end());
            if (!job.inline_place)
                emit_run_event(app, run_event::sources, sources_payload(job.id, sources->sources));
        }
    };
    auto outcome = job.provider->stream_generate(job.key, job.request, *job.signal, sink);
    wipe(job.key);

    // The server said the model cannot take the thinking setting; that holds
    // whether or not this run is still wanted.
    if (outcome && std::ranges::find(outcome->fallbacks, Fallback::ThinkingDropped) !=
                       outcome->fallbacks.end())
        state.no_thinking_models.with([&](auto& models) { models.insert(job.request.model); });

    // Cancelled or superseded: whatever was sent stays, nothing more goes.
    // What came is kept, if anything did.
    if (job.signal->fired() || state.run_slot.newest() != job.id) {
        kept.answer = std::move(answer);
        kept.ending = history_ending::cancelled;
        if (job.thread) {
            end_follow_up(state, job, std::nullopt);
            keep_follow_up(state, job, kept);
        } else {
            keep_run(state, kept);
        }
        return;
    }
    if (outcome && trim_unicode_space(answer).empty())
        outcome = fail(ProviderError{job.provider->empty_answer()});
    const auto elapsed = app.platform.clock.now() - start;
    const long long ms = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    if (!outcome) {
        kept.answer = answer;
        kept.ending = outcome.error().shown.kind;
        kept.error = outcome.error().shown;
        if (job.thread) {
            end_follow_up(state, job, std::nullopt);
            keep_follow_up(state, job, kept);
        } else {
            keep_run(state, kept);
        }
        // An inline run shows its failure in the window.
        if (job.inline_place) {
            if (!publish_run_start(app, job.id, job.mode, job.text, job.options, job.target,
                                   std::nullopt, job.picture))
                return;
            post_show_result_window(app);
        }
        emit_error(app, job.id, outcome.error().shown);
        return;
    }

    std::vector<std::string> notes;
    if (std::ranges::find(outcome->fallbacks, Fallback::SearchDropped) != outcome->fallbacks.end())
        notes.emplace_back(run_text::search_note);
    if (std::ranges::find(outcome->fallbacks, Fallback::SearchUnavailable) !=
        outcome->fallbacks.end())
        notes.emplace_back(run_text::no_search_note);
    if (outcome->truncated) notes.emplace_back(run_text::truncated_note);
    if (outcome->interrupted) notes.emplace_back(run_text::interrupted_note);
    kept.ending =
        outcome->truncated || outcome->interrupted ? history_ending::cut_off : history_ending::done;
    kept.notes = notes;

    const auto finish = [&] {
        for (const auto& note : notes)
            emit_run_event(app, run_event::note, note_payload(note, job.id));
        emit_run_event(app, run_event::done, done_payload(ms, job.id));
    };
    // A search the key refused is not asked for again by the follow-ups.
    if (std::ranges::find(outcome->fallbacks, Fallback::SearchDropped) != outcome->fallbacks.end())
        job.request.use_search = false;
    if (!job.inline_place) {
        // Kept before the done event goes out, so that a follow-up asked on
        // seeing it finds the answer.
        kept.answer = answer;
        if (job.thread) {
            end_follow_up(state, job, answer);
            keep_follow_up(state, job, kept);
        } else {
            // Kept first: the link a follow-up takes on is filled in the
            // history's queue before any turn of it.
            keep_run(state, kept, job.history);
            keep_answer(state, job, answer);
        }
        finish();
        return;
    }
    if (outcome->truncated || outcome->interrupted) {
        kept.answer = answer;
        keep_run(state, kept, job.history);
        // A cut-off answer is never pasted.
        if (!publish_run_start(app, job.id, job.mode, job.text, job.options, job.target,
                               std::nullopt, job.picture))
            return;
        post_show_result_window(app);
        emit_run_event(app, run_event::text, text_payload(answer, job.id));
        keep_answer(state, job, answer);
        finish();
        return;
    }
    // Pastes sleep and wait for the capture lock: they run on the blocking pool.
    // The task alone holds the promise: a pool that shuts down drops the
    // task, which breaks the promise and ends the wait.
    auto pasted = std::make_shared<std::promise<bool>>();
    auto over = pasted->get_future();
    app.platform.blocking.run([&app, &job, &answer, ms, pasted = std::move(pasted)] {
        pasted->set_value(
            paste_inline(app, job.id, job.mode, job.text, job.options, answer, ms, job.target));
    });
    over.wait();
    try {
        kept.pasted = over.get();
    } catch (const std::future_error&) {
        kept.pasted = false;
    }
    kept.answer = answer;
    keep_run(state, kept, job.history);
    // A paste that could not be made shows the answer in the window instead,
    // and a conversation may go on from there.
    keep_answer(state, job, answer);
}

}  // namespace

BegunRun begin_run(AppState& state) {
    return state.run_slot.begin();
}

void cancel_run(AppState& state, RunId id) {
    state.run_slot.cancel(id);
}

bool publish_run_start(App& app, RunId id, const ModeRef& mode, const std::string& text,
                       const RunOptions& options, std::optional<WindowHandle> target,
                       std::optional<bool> kept, std::shared_ptr<const EncodedImage> picture) {
    const Settings settings = app.state->settings();
    const auto found = find_run_mode(settings, mode, options);
    // An own mode deleted since its press still names its run.
    RunInfo info{id, mode, found ? found->name : mode.text(), found ? found->hotkey : std::nullopt,
                 text, found ? found->output : OutputKind::markdown, options,
                 // A picture has no text of its own to review changes against.
                 found && found->place == Place::review && !picture};
    info.kept = kept;
    info.picture = std::move(picture);
    // A run on a selection says which server answers it; a capture failure has none.
    if (found && (!text.empty() || info.picture))
        info.server =
            server_label(options.instruction ? settings : settings_for_mode(settings, mode));
    ojson payload = run_info_json(info);
    // Two runs started on different threads may publish in either order.
    const bool newest = app.state->current_run.with([&](CurrentRun& current) {
        if (id < current.owner) return false;
        current = CurrentRun{std::move(info), target, id};
        return true;
    });
    if (!newest) return false;
    app.state->event_buffer.set({});
    // Not buffered: result_ready hands out the record itself.
    app.platform.loop.post([&app, payload = std::move(payload)] {
        app.platform.shell.emit(window::result, run_event::start, payload);
    });
    return true;
}

void emit_run_event(App& app, const char* name, ojson payload) {
    // result_ready runs on the loop too: it sees an event either kept and
    // already sent, or neither, never kept with its live copy still to come.
    app.platform.loop.post([&app, name = std::string(name), payload = std::move(payload)] {
        if (const auto id = run_id_of(payload)) {
            const bool current = app.state->current_run.with([&](const CurrentRun& run) {
                return run.info && (run.info->run_id == *id ||
                                    (run.conversation && holds_run(*run.conversation, *id)));
            });
            if (current)
                app.state->event_buffer.with([&](auto& events) {
                    events.push_back({name, payload});
                });
        }
        app.platform.shell.emit(window::result, name, payload);
    });
}

void start_run(App& app, const ModeRef& mode, std::string text, RunOptions options,
               bool inline_place, std::optional<WindowHandle> target,
               std::shared_ptr<const EncodedImage> picture) {
    AppState& state = *app.state;
    // The mode's own server, when it names one, stands for the settings' provider;
    // a typed instruction goes to the settings' own.
    const Settings settings =
        options.instruction ? state.settings() : settings_for_mode(state.settings(), mode);
    auto found = find_run_mode(settings, mode, options);
    // An own mode deleted between its press and now: the press is void.
    if (!found) return;
    BegunRun run = begin_run(state);

    std::optional<std::string> key;
    bool key_read = false;
    // Only plain answers can go back over the selection.
    bool inline_run = inline_place && found->may_paste;
    // A typed instruction's answer takes the form of where it goes.
    if (options.instruction) *found = instruction_mode(inline_run ? Place::inline_ : Place::window);
    if (inline_run) {
        // The result window is not used; a newer run's record stays.
        state.current_run.with([&](CurrentRun& current) {
            if (run.id < current.owner) return;
            current.info.reset();
            current.owner = run.id;
        });
        key = read_run_key(app, settings);
        key_read = true;
        // A missing key is always shown in the window.
        if (!key) inline_run = false;
    }
    if (!inline_run) {
        // A newer run is already shown: this one is superseded.
        if (!publish_run_start(app, run.id, mode, text, options, target, std::nullopt, picture))
            return;
        post_show_result_window(app);
        if (!key_read) key = read_run_key(app, settings);
    }
    if (!key) {
        emit_error(app, run.id, to_run_error(GeminiError{ErrorKind::no_key, {}}));
        return;
    }

    // Thinking settings are Gemini's own.
    const bool minimal_thinking =
        is_gemini(settings) && state.no_thinking_models.with([&](const auto& models) {
            return !models.contains(settings.model);
        });
    RunJob job;
    job.app = &app;
    job.id = run.id;
    job.signal = std::move(run.signal);
    job.key = std::move(*key);
    job.provider = choose_provider(settings.provider, state.http_client);
    job.request.model = run_model(settings);
    ModePrompt prompt = picture ? compose_picture_prompt(*found, settings.answer_language, options)
                                : compose_prompt(*found, settings.answer_language, text, options);
    job.request.image = picture;
    job.picture = std::move(picture);
    job.request.system_instruction = std::move(prompt.system_instruction);
    job.request.user_text = std::move(prompt.user_text);
    job.request.json_output = found->output == OutputKind::json;
    job.request.use_search = found->search;
    job.request.minimal_thinking = minimal_thinking;
    job.mode = mode;
    job.text = std::move(text);
    job.options = std::move(options);
    job.inline_place = inline_run;
    job.target = target;
    job.mode_name = found->name;
    job.output = found->output;
    job.provider_name = is_gemini(settings) ? std::string("gemini") : settings.provider.base_url;
    job.history = std::make_shared<HistoryLink>();
    app.platform.tasks.run([job = std::move(job)]() mutable { run_task(std::move(job)); });
}

void report_capture_failure(App& app, const ModeRef& mode, std::string_view title,
                            std::string_view message, const RunOptions& options) {
    BegunRun run = begin_run(*app.state);
    run.signal.reset();  // nothing to cancel later
    if (!publish_run_start(app, run.id, mode, "", options, std::nullopt)) return;
    emit_error(app, run.id, RunError{"nothing_selected", std::string(title), std::string(message)});
    post_show_result_window(app);
}

void run_captured(App& app, const ModeRef& mode, CaptureResult captured,
                  std::optional<WindowHandle> target) {
    if (auto* text = std::get_if<capture::Text>(&captured)) {
        start_run(app, mode, std::move(text->text), RunOptions{}, placed_inline(*app.state, mode),
                  target);
    } else if (auto* image = std::get_if<capture::Image>(&captured)) {
        // A copied image: the answer goes in at the cursor when the mode is
        // placed there, as for a text.
        auto prepared = prepare_image_file(image->png);
        if (!prepared) {
            report_capture_failure(app, mode, run_text::picture_failed_title,
                                   prepared.error().message);
            return;
        }
        start_run(app, mode, std::string(), RunOptions{}, placed_inline(*app.state, mode), target,
                  std::make_shared<const EncodedImage>(std::move(*prepared)));
    } else if (std::holds_alternative<capture::KeysHeld>(captured)) {
        report_capture_failure(app, mode, run_text::keys_held_title, run_text::keys_held_message);
    } else if (std::holds_alternative<capture::NothingSelected>(captured)) {
        report_capture_failure(app, mode, run_text::nothing_selected_title,
                               run_text::nothing_selected_message);
    } else if (std::holds_alternative<capture::ClipboardNotKept>(captured)) {
        report_capture_failure(app, mode, run_text::clipboard_not_kept_title,
                               run_text::clipboard_not_kept_message);
    }
    // Busy: another capture or a paste is under way; this press says nothing.
}

void menu_pick(App& app, const ModeRef& mode) {
    post_hide_window(app, window::menu);
    if (auto picture = app.state->take_menu_picture(); picture.image) {
        start_run(app, mode, std::string(), RunOptions{},
                  picture.may_paste && placed_inline(*app.state, mode),
                  app.state->foreign_window.get(), std::move(picture.image));
        return;
    }
    auto text = app.state->take_menu_selection();
    if (!text) {
        report_capture_failure(app, mode, run_text::nothing_selected_title,
                               run_text::nothing_selected_message);
        return;
    }
    // The window the menu was opened over, recorded at its press.
    start_run(app, mode, std::move(*text), RunOptions{}, placed_inline(*app.state, mode),
              app.state->foreign_window.get());
}

void menu_ask(App& app, std::string_view instruction, bool paste) {
    post_hide_window(app, window::menu);
    RunOptions asked{.instruction = instruction_line(instruction)};
    if (auto picture = app.state->take_menu_picture(); picture.image) {
        start_run(app, ModeId::santrauka, std::string(), std::move(asked),
                  paste && picture.may_paste, app.state->foreign_window.get(),
                  std::move(picture.image));
        return;
    }
    auto text = app.state->take_menu_selection();
    if (!text) {
        report_capture_failure(app, ModeId::santrauka, run_text::nothing_selected_title,
                               run_text::nothing_selected_message, asked);
        return;
    }
    start_run(app, ModeId::santrauka, std::move(*text), std::move(asked), paste,
              app.state->foreign_window.get());
}

Result<void> follow_up(App& app, RunId thread, const std::string& question) {
    AppState& state = *app.state;
    const std::string asked(trim_unicode_space(question));
    if (asked.empty()) return fail(std::string(run_text::follow_up_blank));
    const Settings settings = state.settings();
    const CurrentRun record = state.current_run.get();
    if (!record.info || record.info->run_id != thread || !record.conversation ||
        record.conversation->closed)
        return fail(std::string(run_text::follow_up_gone));
    for (const FollowUp& turn : record.conversation->follow_ups)
        if (!turn.over) return fail(std::string(run_text::follow_up_busy));
    if (auto refusal = follow_up_refusal(*record.conversation, asked.size()))
        return fail(std::move(*refusal));

    BegunRun run = begin_run(state);
    const bool taken = state.current_run.with([&](CurrentRun& current) {
        if (!current.info || current.info->run_id != thread || !current.conversation) return false;
        current.conversation->follow_ups.push_back(FollowUp{run.id, asked, std::nullopt, false});
        return true;
    });
    // A newer run took the window between the look and now.
    if (!taken) return {};
    emit_run_event(app, run_event::follow, follow_payload(asked, run.id, thread));

    RunJob job;
    job.app = &app;
    job.id = run.id;
    job.signal = std::move(run.signal);
    job.thread = thread;
    job.question = asked;
    job.history = record.history;
    auto key = read_run_key(app, settings);
    if (!key) {
        end_follow_up(state, job, std::nullopt);
        emit_error(app, run.id, to_run_error(GeminiError{ErrorKind::no_key, {}}));
        return {};
    }
    job.key = std::move(*key);
    job.provider = choose_provider(settings.provider, state.http_client);
    job.request = follow_up_request(*record.conversation, asked);
    job.request.model = run_model(settings);
    job.request.minimal_thinking =
        is_gemini(settings) && state.no_thinking_models.with([&](const auto& models) {
            return !models.contains(settings.model);
        });
    job.mode = record.info->mode;
    job.options = record.info->options;
    app.platform.tasks.run([job = std::move(job)]() mutable { run_task(std::move(job)); });
    return {};
}

std::optional<GenerateRequest> window_request(const Settings& current, const ModeRef& mode,
                                              const std::string& text, const RunOptions& options) {
    // As start_run makes a window run's.
    const Settings settings = options.instruction ? current : settings_for_mode(current, mode);
    auto found = find_run_mode(settings, mode, options);
    if (!found) return std::nullopt;
    if (options.instruction) *found = instruction_mode(Place::window);
    GenerateRequest request;
    request.model = run_model(settings);
    ModePrompt prompt = compose_prompt(*found, settings.answer_language, text, options);
    request.system_instruction = std::move(prompt.system_instruction);
    request.user_text = std::move(prompt.user_text);
    request.json_output = found->output == OutputKind::json;
    request.use_search = found->search;
    return request;
}

void rerun(App& app, std::optional<ModeRef> mode, RunOptions options) {
    const CurrentRun record = app.state->current_run.get();
    if (!record.info) return;
    // Another mode named: the instruction of a typed run does not go with it.
    if (mode) options.instruction.reset();
    // A re-run always answers in the window, and pastes where its text came from.
    start_run(app, mode.value_or(record.info->mode), record.info->original, std::move(options),
              false, record.target, record.info->picture);
}

std::optional<ojson> result_ready(AppState& state) {
    const auto record = state.current_run.with([](const CurrentRun& run) { return run.info; });
    if (!record) return std::nullopt;
    const auto events = state.event_buffer.get();
    ojson list = ojson::array();
    for (const auto& e : events) list.push_back(ojson::array({e.name, e.payload}));
    ojson out = ojson::object();
    out["start"] = run_info_json(*record);
    out["events"] = std::move(list);
    return out;
}

void post_show_result_window(App& app) {
    app.platform.loop.post([&app] { show_result_window(app.platform.shell); });
}

void post_hide_window(App& app, std::string_view label) {
    app.platform.loop.post(
        [&app, label = std::string(label)] { hide_window(app.platform.shell, label); });
}

CaptureIo capture_io(App& app) {
    return CaptureIo{app.platform.keyboard, app.platform.clipboard, app.platform.clock,
                     app.state->capture_lock};
}

}  // namespace pelkora
