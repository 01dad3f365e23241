/*
 * Loads the settings record from disk and writes it back. load_settings and peek_settings share
 * one reader and differ in what happens to a file that holds no settings record: load renames it
 * aside, peek leaves it alone. A record that was read is completed with the defaults of modes the
 * file lacks. Writing creates the directory, then hands the text, with its kept parts, to
 * replace_file_durably.
 */
#include "settings/settings_file.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/file_ops.hpp"
#include "settings/settings_json.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

namespace fs = std::filesystem;

enum class Damaged { set_aside, leave };

// settings.json.bad, or when that is taken settings.json.bad.1, .2, …: a
// second damaged file never takes the place of the first.
std::optional<fs::path> free_bad_path(const fs::path& path) {
    fs::path bad = path;
    bad.replace_extension("json.bad");
    constexpr int kMaxNumbered = 999;
    for (int n = 0; n <= kMaxNumbered; ++n) {
        fs::path candidate = bad;
        if (n > 0) candidate += "." + std::to_string(n);
        std::error_code ec;
        // symlink_status looks at the name itself, so a link whose target is gone still counts as
        // taken and is not renamed over.
        const fs::file_type type = fs::symlink_status(candidate, ec).type();
        if (type == fs::file_type::not_found) return candidate;
        if (type == fs::file_type::none) return std::nullopt;  // cannot tell: move nothing
    }
    return std::nullopt;
}

Settings read_settings_file(const fs::path& path, Damaged damaged,
                            std::vector<std::string>* notes) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text || !is_valid_utf8(*text)) return default_settings();
    std::vector<std::string> kept;
    auto settings = read_settings_json(*text, &kept);
    if (!settings) {
        // Not a settings record at all: the defaults, the file kept aside.
        if (damaged == Damaged::set_aside) {
            const auto bad = free_bad_path(path);
            std::error_code ec;
            // With no free name ec stays clear, which is why the note below tests bad as well as
            // ec.
            if (bad) fs::rename(path, *bad, ec);
            if (notes)
                notes->push_back(settings.error().message + "; " +
                                 (bad && !ec
                                      ? "the file was set aside as " + bad->filename().string()
                                      : std::string("the file could not be set aside")) +
                                 " and the defaults are in force");
        }
        return default_settings();
    }
    // The reader's notes replace what the caller's vector held, whereas the set-aside note above
    // is added to it.
    if (notes) *notes = std::move(kept);
    fill_missing_modes(*settings);
    return std::move(*settings);
}

}  // namespace

Settings load_settings(const fs::path& path, std::vector<std::string>* notes) {
    return read_settings_file(path, Damaged::set_aside, notes);
}

Settings peek_settings(const fs::path& path) {
    return read_settings_file(path, Damaged::leave, nullptr);
}

Result<void, WriteError> write_settings(const fs::path& path, const Settings& settings) {
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return fail(WriteError(
                Error{"cannot create directory " + parent.string() + ": " + ec.message()}));
    }
    fs::path tmp = path;
    // The temporary file is a sibling of the target, as a rename is atomic only within one file
    // system.
    tmp.replace_extension("json.tmp");
    return replace_file_durably(path, tmp, settings_to_text(settings));
}

}  // namespace pelkora
