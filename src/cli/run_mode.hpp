#pragma once
// One run of a mode from the terminal: the same request a hotkey run sends,
// the answer streamed to standard output, everything else to standard error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/interrupt.hpp"
#include "gemini/client.hpp"
#include "gemini/errors.hpp"
#include "gemini/request.hpp"
#include "provider/provider.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// As a run builds it, for the provider the settings choose, with Gemini's
// thinking setting asked for (the terminal front end remembers no model
// that refused it). Fails only for an own mode the settings do not hold.
// With a picture the request carries it and the mode reads it in place of
// the text.
Result<GenerateRequest> make_request(const ModeRun& run, std::string_view text,
                                     const Settings& settings,
                                     std::shared_ptr<const EncodedImage> picture = nullptr);

// Blank: empty or only Unicode white space, as a hotkey's capture judges it.
bool is_blank_selection(std::string_view text);
// One line on standard error, its controls neutralised (terminal_line).
void write_err_line(std::string_view text);
// Writes "title: message" and a line break to standard error.
void print_error(std::string_view title, std::string_view message);
void print_nothing_selected();

// How a run ended, for the history.
struct RunRecord {
    std::string answer;
    std::string ending;  // "done", "cut_off", "cancelled" or the error kind
    std::optional<RunError> error;
    std::vector<Source> sources;
    std::vector<std::string> notes;
};

// Exit status: 0 done, 1 failed (message on standard error), 130 cancelled
// by Ctrl+C (nothing further printed). `record`, when given, is filled in.
int run_request(const GenerateRequest& request, std::string_view key, Provider& provider,
                InterruptWatcher& interrupts, RunRecord* record = nullptr);

}  // namespace pelkora::cli
