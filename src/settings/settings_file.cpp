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

fs::path bad_path(const fs::path& path) {
    fs::path bad = path;
    bad.replace_extension("json.bad");
    return bad;
}

Settings read_settings_file(const fs::path& path, Damaged damaged,
                            std::vector<std::string>* set_aside) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text || !is_valid_utf8(*text)) return default_settings();
    std::vector<std::string> own_set_aside;
    auto settings = read_settings_json(*text, &own_set_aside);
    if (!settings) {
        if (damaged == Damaged::set_aside) {
            std::error_code ignored;
            fs::rename(path, bad_path(path), ignored);
        }
        return default_settings();
    }
    if (!own_set_aside.empty() && damaged == Damaged::set_aside) {
        // The file stays in force for everything else, so its copy keeps the
        // damaged own modes; the next save leaves them out of the file.
        std::error_code ignored;
        fs::copy_file(path, bad_path(path), fs::copy_options::overwrite_existing, ignored);
    }
    if (set_aside) *set_aside = std::move(own_set_aside);
    fill_missing_modes(*settings);
    return std::move(*settings);
}

}  // namespace

Settings load_settings(const fs::path& path, std::vector<std::string>* set_aside) {
    return read_settings_file(path, Damaged::set_aside, set_aside);
}

Settings peek_settings(const fs::path& path) {
    return read_settings_file(path, Damaged::leave, nullptr);
}

Result<void> write_settings(const fs::path& path, const Settings& settings) {
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail("cannot create directory " + parent.string() + ": " + ec.message());
    }
    fs::path tmp = path;
    tmp.replace_extension("json.tmp");
    return replace_file_durably(path, tmp, settings_to_text(settings));
}

}  // namespace pelkora
