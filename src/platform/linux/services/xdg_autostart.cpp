#include "platform/linux/services/xdg_autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.hpp"

namespace pelkora {

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

// An absolute path as a plain key-file string: only a backslash needs a sign.
std::string key_file_string(const std::string& raw) {
    std::string value;
    for (char c : raw) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

Result<std::filesystem::path> running_program() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the program's own path: " + ec.message());
    return exe;
}

Result<std::string> desktop_exec_value(const std::filesystem::path& program) {
    const std::string& raw = program.native();
    if (raw.empty() || !program.is_absolute()) return fail("the program path is not absolute");
    if (!g_utf8_validate(raw.data(), static_cast<gssize>(raw.size()), nullptr))
        return fail("the program path is not valid UTF-8");
    // The whole path is one quoted argument, so no reserved character splits
    // or expands it. Inside quotes ", `, $ and \ take a backslash; % is the
    // field-code sign everywhere and is doubled. The value is then a key-file
    // string, whose own escaping doubles every backslash again.
    std::string quoted = "\"";
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return fail("the program path holds a control character");
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

XdgAutostart::XdgAutostart() : dir_(std::filesystem::path(g_get_user_config_dir()) / "autostart") {}

XdgAutostart::XdgAutostart(std::filesystem::path program, std::filesystem::path autostart_dir)
    : program_(std::move(program)), dir_(std::move(autostart_dir)) {}

std::filesystem::path XdgAutostart::entry_path() const {
    return dir_ / (std::string(APP_ID) + ".desktop");
}

Result<void> XdgAutostart::set_enabled(bool enabled) {
    if (!dir_.is_absolute()) return fail("the autostart folder is not absolute");
    const std::filesystem::path entry = entry_path();
    if (!enabled) {
        if (g_unlink(entry.c_str()) != 0 && errno != ENOENT)
            return fail("cannot remove " + entry.string() + ": " + errno_text(errno));
        return {};
    }

    auto program = program_ ? Result<std::filesystem::path>(*program_) : running_program();
    if (!program) return fail(program.error());
    auto exec = desktop_exec_value(*program);
    if (!exec) return fail(exec.error());
    // TryExec lets the desktop skip, without a complaint, an entry whose
    // program was removed with its package or its build folder; whichever
    // copy starts next writes its own.
    const std::string contents =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Pelkora\n"
        "Icon=" +
        std::string(APP_ID) +
        "\n"
        "TryExec=" +
        key_file_string(program->native()) +
        "\n"
        "Exec=" +
        *exec +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";

    if (g_mkdir_with_parents(dir_.c_str(), 0700) != 0)
        return fail("cannot make " + dir_.string() + ": " + errno_text(errno));
    // Temporary file, sync and rename: a crash leaves the old entry or the new
    // one, never half of one.
    GError* error = nullptr;
    if (!g_file_set_contents_full(entry.c_str(), contents.data(),
                                  static_cast<gssize>(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
        std::string text = error->message;
        g_clear_error(&error);
        return fail("cannot write the autostart entry: " + text);
    }
    return {};
}

}  // namespace pelkora
