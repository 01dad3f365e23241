#include "platform/paths.hpp"

#include <glib.h>

#include <string>

namespace pelkora {

// GLib's user config dir is $XDG_CONFIG_HOME, or ~/.config when that is unset
// or not absolute. GLib reads the environment once per process.
Result<std::filesystem::path> config_dir() {
    const gchar* base = g_get_user_config_dir();
    if (base == nullptr || base[0] == '\0') return fail("no per-user configuration directory");
    std::filesystem::path dir(base);
    if (!dir.is_absolute()) return fail("the per-user configuration directory is not absolute");
    return dir / std::string(APP_ID);
}

// $XDG_DATA_HOME, or ~/.local/share, on the same terms.
Result<std::filesystem::path> data_dir() {
    const gchar* base = g_get_user_data_dir();
    if (base == nullptr || base[0] == '\0') return fail("no per-user data directory");
    std::filesystem::path dir(base);
    if (!dir.is_absolute()) return fail("the per-user data directory is not absolute");
    return dir / std::string(APP_ID);
}

}  // namespace pelkora
