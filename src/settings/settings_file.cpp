/*
 * Loads and saves the settings file. Both loaders share one reader and differ only in what happens
 * to a file that fails to parse; saving prepares the directory and leaves the replacement to
 * replace_file_durably.
 */
#include "settings/settings_file.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "settings/file_ops.hpp"
#include "settings/settings_json.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

namespace fs = std::filesystem;

enum class Damaged { set_aside, leave };

Settings read_settings_file(const fs::path& path, Damaged damaged) {
    const std::optional<std::string> text = read_whole_file(path);
    // Text that is not valid UTF-8 is treated like an unreadable file: it gives the defaults and
    // is not renamed.
    if (!text || !is_valid_utf8(*text)) return default_settings();
    auto settings = read_settings_json(*text);
    if (!settings) {
        if (damaged == Damaged::set_aside) {
            fs::path bad = path;
            bad.replace_extension("json.bad");
            std::error_code ignored;
            // A failed rename is ignored, since the defaults are returned either way.
            fs::rename(path, bad, ignored);
        }
        return default_settings();
    }
    fill_missing_modes(*settings);
    return std::move(*settings);
}

}  // namespace

Settings load_settings(const fs::path& path) { return read_settings_file(path, Damaged::set_aside); }

Settings peek_settings(const fs::path& path) { return read_settings_file(path, Damaged::leave); }

Result<void> write_settings(const fs::path& path, const Settings& settings) {
    const fs::path parent = path.parent_path();
    // A bare file name has no parent to create.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail("cannot create directory " + parent.string() + ": " + ec.message());
    }
    fs::path tmp = path;
    // The temporary file sits beside the target because a rename cannot cross file systems.
    tmp.replace_extension("json.tmp");
    return replace_file_durably(path, tmp, settings_to_text(settings));
}

}  // namespace pelkora
