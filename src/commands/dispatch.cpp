#include "commands/dispatch.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

#include "app/focus_back.hpp"
#include "app/hotkeys.hpp"
#include "app/paste_back.hpp"
#include "app/region.hpp"
#include "app/runs.hpp"
#include "app/tray_menu.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"
#include "commands/api_key.hpp"
#include "commands/command_args.hpp"
#include "commands/history_commands.hpp"
#include "commands/servers.hpp"
#include "modes/catalogue.hpp"
#include "modes/instruction.hpp"
#include "modes/own_modes.hpp"
#include "modes/run_options_json.hpp"
#include "platform/platform_name.hpp"
#include "provider/chat_provider.hpp"
#include "provider/choose.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_json.hpp"
#include "util/text.hpp"
#include "util/wipe.hpp"

#ifndef PELKORA_VERSION
#define PELKORA_VERSION "0.0.0"
#endif

namespace pelkora {

namespace {

// Results keep insertion order: the settings record's keys have a fixed order.
using json = nlohmann::ordered_json;
using Reply = std::unique_ptr<CommandReply>;

// What a main-thread command settles with.
using Outcome = Result<json>;

struct Context {
    App& app;
    const CommandCall& call;
    CommandArgs args;
};

#define PELKORA_TRY(var, expr) \
    auto var = (expr);         \
    if (!var) return fail(std::move(var).error())

Outcome close_window(Context& c) {
    put_window_away(c.app, c.call.window);
    return json(nullptr);
}

// The view's follow-up field or the menu's instruction field got the focus.
Outcome warm_up_command(Context& c) {
    warm_for_field(c.app);
    return json(nullptr);
}

Outcome fit_height_command(Context& c) {
    PELKORA_TRY(height, c.args.number("height"));
    if (c.app.state && !std::isnan(*height)) c.app.state->view_heights[c.call.window] = *height;
    fit_height(c.app.platform.shell, c.call.window, *height);
    return json(nullptr);
}

Outcome open_settings(Context& c) {
    // With an instruction: the own-mode form opens with it filled in. The view
    // takes it when it asks, which a view still loading does once it is up.
    PELKORA_TRY(instruction, c.args.optional_text("instruction"));
    if (*instruction) c.app.state->own_mode_draft.set(std::move(*instruction));
    hide_window(c.app.platform.shell, window::result);
    show_settings(c.app.platform.shell);
    if (c.app.state->own_mode_draft.get())
        c.app.platform.shell.emit(window::settings, "settings:own_mode_draft", nullptr);
    return json(nullptr);
}

Outcome take_own_mode_draft(Context& c) {
    auto draft = c.app.state->own_mode_draft.take();
    return draft ? json(*draft) : json(nullptr);
}

Outcome open_url(Context& c) {
    PELKORA_TRY(url, c.args.text("url"));
    // Only web pages leave the program; anything else is ignored quietly.
    if (url->size() >= 8 && url->starts_with("https://")) (void)c.app.platform.urls.open(*url);
    return json(nullptr);
}

Outcome get_settings(Context& c) {
    const Settings settings = c.app.state->settings();
    json out = settings_to_json(settings);
    add_history_settings(out, settings.history);
    return out;
}

Outcome save_settings(Context& c) {
    PELKORA_TRY(value, c.args.value("settings"));
    PELKORA_TRY(settings, read_settings_value(*value));
    keep_unknown_parts(*settings, c.app.state->settings());
    // The view does not edit the menu's recent instructions; one typed while
    // it was open stays.
    settings->recent_instructions = c.app.state->settings().recent_instructions;
    // A record the file cannot take is not put in force either: the view
    // says so, and what is in force is what the next start reads.
    const auto written = write_settings(c.app.state->settings_path, *settings);
    if (!written && !written.error().replaced)
        return fail("Nustatymų įrašyti nepavyko, todėl niekas nepakeista (" +
                    written.error().message + ").");
    const bool start = settings->start_with_windows;
    const bool hidden = settings->hide_from_capture;
    const HistorySettings history = settings->history;
    c.app.state->replace_settings(std::move(*settings));
    (void)c.app.platform.autostart.set_enabled(start);
    c.app.platform.shell.set_hidden_from_capture(hidden);
    // Switched off, the file goes at once; new limits trim it.
    if (c.app.state->history) c.app.state->history->apply(history);
    json failures = json::array();
    for (const auto& f : register_hotkeys(c.app)) {
        json failure = json::array({f.hotkey, f.message});
        if (f.holder) failure.push_back(*f.holder);
        failures.push_back(std::move(failure));
    }
    // The new file is in place and in force; only its flush to the disk
    // failed, so a power cut could still bring the old one back.
    if (!written)
        return fail(
            "Nustatymai išsaugoti ir galioja, bet sistema nepatvirtino, kad jie "
            "įrašyti į diską (" +
            written.error().message +
            "): dingus elektrai gali grįžti ankstesni. Išsaugok dar kartą.");
    return failures;
}

Outcome finish_onboarding(Context& c) {
    AppState& state = *c.app.state;
    // The flag is set and the file written inside one with_settings call, so the record that is
    // written is the one just changed.
    state.with_settings([&state](Settings& s) {
        s.onboarded = true;
        (void)write_settings(state.settings_path, s);
    });
    c.app.platform.shell.destroy(window::onboarding);
    return json(nullptr);
}

Outcome app_version(Context&) {
    return json(PELKORA_VERSION);
}

// Whether the tray icon can be seen: without it the settings offer Quit.
Outcome has_tray(Context& c) {
    return json(c.app.platform.tray.host_present());
}

// Whether the menu was opened for a typed instruction; asked once by its page,
// which may have loaded after the opening's event went out.
Outcome menu_for_ask(Context& c) {
    if (!c.app.state) return json(false);
    return json(std::exchange(c.app.state->menu_for_ask, false));
}

// Whether the desktop lets the hotkeys work: without, the settings show the commands to bind.
Outcome has_global_hotkeys(Context& c) {
    return json(c.app.platform.global_hotkeys);
}

// Whether every program's selection can be reached: without, the settings say which cannot.
Outcome reaches_all_programs(Context& c) {
    return json(c.app.platform.all_programs_reached);
}

// Whether the text last selected is taken in place of a copy: then the settings say so.
Outcome reads_selection_without_keys(Context& c) {
    return json(c.app.platform.selection_without_keys);
}

Outcome quit_app_command(Context& c) {
    quit_app(c.app);
    return json(nullptr);
}
Outcome platform_command(Context&) {
    return json(PLATFORM_NAME);
}

Outcome open_history(Context& c) {
    hide_window(c.app.platform.shell, window::result);
    show_history(c.app.platform.shell);
    return json(nullptr);
}

// The menu's "Ekrano sritis": the menu goes with our other windows, the
// user marks a part and the menu comes back for its picture.
Outcome menu_region(Context& c) {
    on_region_hotkey(c.app);
    return json(nullptr);
}

Outcome history_status_command(Context& c) {
    return history_status(*c.app.state);
}

Outcome list_modes(Context&) {
    json out = json::array();
    for (const ModeSpec& m : mode_catalogue()) {
        json entry = json::object();
        entry["id"] = mode_id_text(m.id);
        entry["name"] = m.name;
        entry["output"] = output_kind_text(m.output);
        out.push_back(std::move(entry));
    }
    return out;
}

Outcome cancel(Context& c) {
    PELKORA_TRY(id, c.args.unsigned64("runId"));
    cancel_run(*c.app.state, *id);
    return json(nullptr);
}

Outcome result_ready_command(Context& c) {
    auto ready = result_ready(*c.app.state);
    // With nothing ready the command resolves with null rather than rejecting, so a view may ask
    // at any time.
    return ready ? std::move(*ready) : json(nullptr);
}

Outcome copy_result(Context& c) {
    PELKORA_TRY(text, c.args.text("text"));
    (void)c.app.platform.clipboard.write_text(*text);
    return json(nullptr);
}

Result<ModeRef> mode_arg(Context& c) {
    PELKORA_TRY(text, c.args.text("mode"));
    const auto mode = parse_mode_ref(*text);
    if (!mode || !find_mode(c.app.state->settings(), *mode))
        return fail("command " + c.call.name + ": key mode must be a mode id");
    return *mode;
}

// Async commands: arguments are read on the event-loop thread, the work runs
// in a pool and settles from there.
using AsyncWork = std::function<Outcome()>;

// The keyring may ask the user to unlock it: never on the event loop.
Result<AsyncWork> has_api_key_command(Context& c) {
    // The store is bound to its own reference because c no longer exists when the pool runs the
    // work.
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&store]() -> Outcome { return json(has_api_key(store)); });
}

Result<AsyncWork> key_hint_command(Context& c) {
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&store]() -> Outcome {
        const auto hint = key_hint(store);
        return hint ? json(*hint) : json(nullptr);
    });
}

Result<AsyncWork> delete_api_key_command(Context& c) {
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&store]() -> Outcome {
        // Inside the lambda the macro returns from the lambda, so a failed delete becomes the
        // outcome that rejects the reply.
        PELKORA_TRY(done, delete_api_key(store));
        return json(nullptr);
    });
}

// A typed instruction as it may be run: one line, not blank, not too long.
Result<std::string> checked_instruction(std::string_view command, std::string_view typed) {
    std::string line = instruction_line(typed);
    if (line.empty()) return fail("command " + std::string(command) + ": the instruction is blank");
    if (scalar_count(line) > kInstructionMax)
        return fail("command " + std::string(command) + ": the instruction is too long");
    return line;
}

Result<AsyncWork> rerun_command(Context& c) {
    PELKORA_TRY(mode_text, c.args.optional_text("mode"));
    std::optional<ModeRef> mode;
    if (*mode_text) {
        mode = parse_mode_ref(**mode_text);
        if (!mode || !find_mode(c.app.state->settings(), *mode))
            return fail("command rerun: key mode must be a mode id or null");
    }
    PELKORA_TRY(value, c.args.value("options"));
    PELKORA_TRY(options, read_run_options(*value));
    if (options->instruction) {
        PELKORA_TRY(instruction, checked_instruction("rerun", *options->instruction));
        options->instruction = std::move(*instruction);
    }
    App& app = c.app;
    return AsyncWork([&app, mode, options = std::move(*options)]() -> Outcome {
        rerun(app, mode, options);
        return json(nullptr);
    });
}

// The instruction first among the recent ones, in the file and then in
// force; a file that cannot take it leaves both as they were (the run goes on).
void remember_instruction(AppState& state, const std::string& instruction) {
    state.with_settings([&](Settings& s) {
        Settings next = s;
        auto& recent = next.recent_instructions;
        std::erase(recent, instruction);
        recent.insert(recent.begin(), instruction);
        if (recent.size() > kRecentInstructionsMax) recent.resize(kRecentInstructionsMax);
        if (write_settings(state.settings_path, next)) s = std::move(next);
    });
}

Result<AsyncWork> menu_ask_command(Context& c) {
    PELKORA_TRY(typed, c.args.text("instruction"));
    PELKORA_TRY(paste, c.args.value("paste"));
    if (!paste->is_boolean()) return fail("command menu_ask: key paste must be true or false");
    PELKORA_TRY(instruction, checked_instruction("menu_ask", *typed));
    App& app = c.app;
    return AsyncWork(
        [&app, instruction = std::move(*instruction), paste = paste->get<bool>()]() -> Outcome {
            menu_ask(app, instruction, paste);
            remember_instruction(*app.state, instruction);
            return json(nullptr);
        });
}

Result<AsyncWork> follow_up_command(Context& c) {
    PELKORA_TRY(thread, c.args.unsigned64("runId"));
    PELKORA_TRY(question, c.args.text("question"));
    App& app = c.app;
    return AsyncWork([&app, thread = *thread, question = std::move(*question)]() -> Outcome {
        PELKORA_TRY(asked, follow_up(app, thread, question));
        return json(nullptr);
    });
}

Result<AsyncWork> menu_pick_command(Context& c) {
    PELKORA_TRY(mode, mode_arg(c));
    App& app = c.app;
    return AsyncWork([&app, mode = *mode]() -> Outcome {
        menu_pick(app, mode);
        return json(nullptr);
    });
}

Result<AsyncWork> paste_result_command(Context& c) {
    PELKORA_TRY(text, c.args.text("text"));
    App& app = c.app;
    return AsyncWork(
        [&app, text = std::move(*text)]() -> Outcome { return json(paste_result(app, text)); });
}

Result<AsyncWork> set_api_key_command(Context& c) {
    PELKORA_TRY(key, c.args.text("key"));
    AppState& state = *c.app.state;
    CredentialStore& store = c.app.platform.credentials;
    // Without mutable the captured key would be const inside the body and could not be wiped
    // there.
    return AsyncWork([&state, &store, key = std::move(*key)]() mutable -> Outcome {
        const WipeOnExit wipe_key(key);
        // The model is looked up when the work runs, so settings saved while it was queued still
        // count. Failure leaves through the macro, and wipe_key covers that exit too.
        PELKORA_TRY(stored, set_api_key(key, state.settings().model, *state.http_client, store));
        return json(nullptr);
    });
}

Result<AsyncWork> list_models_command(Context& c) {
    AppState& state = *c.app.state;
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&state, &store]() -> Outcome {
        const Settings settings = state.settings();
        std::optional<std::string> key;
        if (is_gemini(settings)) {
            key = store.read_api_key();
            if (!key) return fail("Nėra rakto");
        } else {
            key = store.read_server_key(settings.provider.base_url).value_or(std::string());
        }
        const WipeOnExit wipe_key(*key);
        auto models = choose_provider(settings.provider, state.http_client)->list_models(*key);
        if (!models) return fail(models.error().shown.message);
        return json(*models);
    });
}

Result<AsyncWork> server_presets_command(Context& c) {
    HttpTransport& transport = c.app.state->http_client->transport();
    return AsyncWork([&transport]() -> Outcome {
        json list = json::array();
        for (const ProbedPreset& p : probe_presets(transport))
            list.push_back(
                {{"name", p.preset.name}, {"base_url", p.preset.base_url}, {"running", p.running}});
        return list;
    });
}

Result<AsyncWork> list_server_models_command(Context& c) {
    PELKORA_TRY(base_url, c.args.text("base_url"));
    HttpTransport& transport = c.app.state->http_client->transport();
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&transport, &store, base_url = std::move(*base_url)]() -> Outcome {
        PELKORA_TRY(models, server_models(transport, store, base_url));
        return json(*models);
    });
}

Result<AsyncWork> has_server_key_command(Context& c) {
    PELKORA_TRY(base_url, c.args.text("base_url"));
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&store, base_url = std::move(*base_url)]() -> Outcome {
        auto key = store.read_server_key(base_url);
        if (key) wipe(*key);
        return json(key.has_value());
    });
}

// Settles with what the check could tell ("works", "unchecked",
// "not_needed"), or null once an empty key took the kept one away.
Result<AsyncWork> set_server_key_command(Context& c) {
    PELKORA_TRY(base_url, c.args.text("base_url"));
    PELKORA_TRY(key, c.args.text("key"));
    // The model the check may ask for one token; older views send none.
    PELKORA_TRY(model, c.args.optional_text("model"));
    HttpTransport& transport = c.app.state->http_client->transport();
    CredentialStore& store = c.app.platform.credentials;
    return AsyncWork([&transport, &store, base_url = std::move(*base_url), key = std::move(*key),
                      model = model->value_or(std::string())]() mutable -> Outcome {
        const WipeOnExit wipe_key(key);
        ChatProvider provider(transport, base_url);
        PELKORA_TRY(
            stored,
            set_server_key(key, ProviderChoice{ProviderKind::openai_compatible, base_url, model},
                           provider, store));
        if (!*stored) return json(nullptr);
        switch (**stored) {
            case KeyCheck::works:
                return json("works");
            case KeyCheck::unchecked:
                return json("unchecked");
            case KeyCheck::not_needed:
                return json("not_needed");
        }
        return json(nullptr);
    });
}

Result<AsyncWork> clear_history_command(Context& c) {
    AppState& state = *c.app.state;
    return AsyncWork([&state]() -> Outcome {
        PELKORA_TRY(cleared, clear_history(state));
        return json(nullptr);
    });
}

Result<AsyncWork> list_history_command(Context& c) {
    PELKORA_TRY(search, c.args.text("search"));
    AppState& state = *c.app.state;
    return AsyncWork([&state, search = std::move(*search)]() -> Outcome {
        constexpr std::size_t kShown = 200;
        return list_history(state, search, kShown);
    });
}

Result<AsyncWork> history_entry_command(Context& c) {
    PELKORA_TRY(id, c.args.unsigned64("id"));
    AppState& state = *c.app.state;
    return AsyncWork([&state, id = static_cast<std::int64_t>(*id)]() -> Outcome {
        return history_entry_json(state, id);
    });
}

Result<AsyncWork> remove_history_entry_command(Context& c) {
    PELKORA_TRY(id, c.args.unsigned64("id"));
    AppState& state = *c.app.state;
    return AsyncWork([&state, id = static_cast<std::int64_t>(*id)]() -> Outcome {
        PELKORA_TRY(removed, remove_history_entry(state, id));
        return json(nullptr);
    });
}

Result<AsyncWork> open_history_entry_command(Context& c) {
    PELKORA_TRY(id, c.args.unsigned64("id"));
    App& app = c.app;
    return AsyncWork([&app, id = static_cast<std::int64_t>(*id)]() -> Outcome {
        PELKORA_TRY(opened, open_history_entry(app, id));
        return json(*opened);
    });
}

#undef PELKORA_TRY

struct MainCommand {
    std::string_view name;
    Outcome (*run)(Context&);
};

// prepare runs on the event-loop thread and must not wait; the slow part belongs in the AsyncWork
// it returns. Its error rejects the call with nothing queued.
struct AsyncCommand {
    std::string_view name;
    Result<AsyncWork> (*prepare)(Context&);
    bool blocking = false;  // sleeps or waits for the capture lock
};

constexpr std::array kMainCommands = {
    MainCommand{"cancel", cancel},
    MainCommand{"copy_result", copy_result},
    MainCommand{"close_window", close_window},
    MainCommand{"open_url", open_url},
    MainCommand{"open_settings", open_settings},
    MainCommand{"take_own_mode_draft", take_own_mode_draft},
    MainCommand{"result_ready", result_ready_command},
    MainCommand{"fit_height", fit_height_command},
    MainCommand{"warm_up", warm_up_command},
    MainCommand{"get_settings", get_settings},
    MainCommand{"save_settings", save_settings},
    MainCommand{"list_modes", list_modes},
    MainCommand{"finish_onboarding", finish_onboarding},
    MainCommand{"app_version", app_version},
    MainCommand{"has_tray", has_tray},
    MainCommand{"menu_for_ask", menu_for_ask},
    MainCommand{"has_global_hotkeys", has_global_hotkeys},
    MainCommand{"reaches_all_programs", reaches_all_programs},
    MainCommand{"reads_selection_without_keys", reads_selection_without_keys},
    MainCommand{"quit_app", quit_app_command},
    MainCommand{"platform", platform_command},
    MainCommand{"history_status", history_status_command},
    MainCommand{"open_history", open_history},
    MainCommand{"menu_region", menu_region},
};

constexpr std::array kAsyncCommands = {
    AsyncCommand{"rerun", rerun_command},
    AsyncCommand{"paste_result", paste_result_command, true},
    AsyncCommand{"list_models", list_models_command},
    AsyncCommand{"has_api_key", has_api_key_command},
    AsyncCommand{"key_hint", key_hint_command},
    AsyncCommand{"set_api_key", set_api_key_command},
    AsyncCommand{"delete_api_key", delete_api_key_command},
    AsyncCommand{"menu_pick", menu_pick_command},
    AsyncCommand{"menu_ask", menu_ask_command},
    AsyncCommand{"follow_up", follow_up_command},
    AsyncCommand{"server_presets", server_presets_command},
    AsyncCommand{"list_server_models", list_server_models_command},
    AsyncCommand{"has_server_key", has_server_key_command},
    AsyncCommand{"set_server_key", set_server_key_command},
    AsyncCommand{"clear_history", clear_history_command},
    AsyncCommand{"list_history", list_history_command},
    AsyncCommand{"history_entry", history_entry_command},
    AsyncCommand{"remove_history_entry", remove_history_entry_command},
    AsyncCommand{"open_history_entry", open_history_entry_command},
};

void settle(CommandReply& reply, Outcome outcome) {
    if (outcome)
        reply.resolve(*outcome);
    else
        reply.reject(outcome.error().message);
}

}  // namespace

// Each path settles the reply once or passes it to a queued task that will, so no return may be
// added that does neither.
void handle_command(App& app, CommandCall call, Reply reply) {
    // The arguments may hold the API key; what a command needs it copies.
    struct WipeArgs {
        // A reference, so the destructor wipes the call's own arguments. As the first local it is
        // destroyed last, on each return path, after the handlers have finished reading.
        nlohmann::json& args;
        ~WipeArgs() { wipe_strings(args); }
    } const wipe_args{call.args};
    // Handlers dereference app.state without a check, so this test has to stay ahead of both
    // lookups.
    if (!app.state) {
        reply->reject("the program is still starting");
        return;
    }
    Context c{app, call, CommandArgs(call.name, call.args)};
    for (const auto& cmd : kMainCommands) {
        if (cmd.name == call.name) {
            settle(*reply, cmd.run(c));
            return;
        }
    }
    for (const auto& cmd : kAsyncCommands) {
        if (cmd.name != call.name) continue;
        auto work = cmd.prepare(c);
        if (!work) {
            reply->reject(work.error().message);
            return;
        }
        // A unique_ptr capture would make the closure move-only; a shared_ptr keeps it copyable,
        // and the reply lives until the last copy of the task is gone.
        auto shared = std::shared_ptr<CommandReply>(std::move(reply));
        // paste_result is the one entry marked blocking. Its own pool keeps that waiting from
        // holding up a worker that other commands need.
        TaskPool& pool = cmd.blocking ? app.platform.blocking : app.platform.tasks;
        pool.run([work = std::move(*work), shared] { settle(*shared, work()); });
        return;
    }
    reply->reject("unknown command: " + call.name);
}

}  // namespace pelkora
