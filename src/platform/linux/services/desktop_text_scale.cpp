/*
 * Works out how much the desktop enlarges text, as a factor where 1.0 is normal size, and reports
 * when it may have changed. factor() picks a source from XDG_CURRENT_DESKTOP and the user's
 * GSettings value and reads it afresh; a source with nothing to give falls through to GTK's Xft
 * DPI. The constructor subscribes to all the sources it can open, whichever is in force, and their
 * signals meet in notify(), which runs the callback given to watch(). That callback carries no
 * value, so the new factor takes another call to factor().
 */
#include "platform/linux/services/desktop_text_scale.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace pelkora {

namespace {

constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
constexpr const char* kGnomeKey = "text-scaling-factor";
constexpr double kBaseDpi = 96.0;
constexpr std::size_t kMaxKdeglobals = 1 << 20;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Where the schema is missing, g_settings_new would abort the program.
GSettings* open_gnome_settings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
    if (!schema) return nullptr;
    // A missing key is as fatal to GSettings as a missing schema, so a schema without it counts as
    // none.
    const bool has_key = g_settings_schema_has_key(schema, kGnomeKey);
    g_settings_schema_unref(schema);
    return has_key ? g_settings_new(kGnomeSchema) : nullptr;
}

// Only a value the user has set counts: the call gives null while the schema's default applies, so
// merely having the schema installed does not choose GNOME.
bool gnome_value_set(GSettings* settings) {
    if (!settings) return false;
    GVariant* value = g_settings_get_user_value(settings, kGnomeKey);
    if (!value) return false;
    g_variant_unref(value);
    return true;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxKdeglobals, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read early, so gcount gives the real length;
    // anything past 1 MiB is dropped.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

// Walks the text line by line, keeping the current group header with its brackets. "[General]"
// followed by "forceFontDPI=120" returns 120; the same key under another group is skipped.
std::optional<int> kde_forced_font_dpi(std::string_view text) {
    std::string_view group;
    std::optional<int> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            group = line;
            continue;
        }
        if (group != "[General]") continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        // KConfig's "immutable" mark: the same key.
        if (key.ends_with("[$i]")) key = trim(key.substr(0, key.size() - 4));
        if (key != "forceFontDPI") continue;
        const std::string_view value = trim(line.substr(eq + 1));
        // At most four characters keep dpi within 9999, so the sum below cannot overflow. An
        // unusable later entry also clears an earlier good one.
        if (value.empty() || value.size() > 4) {
            found.reset();
            continue;
        }
        int dpi = 0;
        bool digits = true;
        for (char c : value) {
            if (c < '0' || c > '9')
                digits = false;
            else
                dpi = dpi * 10 + (c - '0');
        }
        // The last one written wins, as KConfig reads it.
        found = digits && dpi > 0 ? std::optional<int>(dpi) : std::nullopt;
    }
    return found;
}

// Takes the colon-separated list apart name by name: "ubuntu:GNOME" tries ubuntu, then GNOME. KDE
// wins wherever it stands in the list, and gnome_set matters only when KDE is absent.
TextSizeSource text_size_source(std::string_view desktop, bool gnome_set) {
    bool kde = false;
    bool gnome = false;
    while (true) {
        const auto colon = desktop.find(':');
        const std::string_view name = desktop.substr(0, colon);
        if (name == "KDE") kde = true;
        if (name == "GNOME" || name == "Unity" || name == "Budgie" || name == "Pantheon" ||
            name == "X-Cinnamon" || name == "MATE")
            gnome = true;
        if (colon == std::string_view::npos) break;
        desktop.remove_prefix(colon + 1);
    }
    if (kde) return TextSizeSource::kde;
    if (gnome || gnome_set) return TextSizeSource::gnome;
    return TextSizeSource::gtk;
}

DesktopTextScale::DesktopTextScale(std::filesystem::path config_dir)
    : kdeglobals_(std::move(config_dir) / "kdeglobals") {
    gnome_ = open_gnome_settings();
    // Borrowed from GTK, so the destructor disconnects from it but does not unref it.
    gtk_ = gtk_settings_get_default();
    GFile* file = g_file_new_for_path(kdeglobals_.c_str());
    // Without the flag for watching moves, a rename is reported as deletion or creation, which the
    // handler below accepts. If no monitor can be made, factor() still reads the file.
    kde_monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (gnome_)
        gnome_handler_ = g_signal_connect(gnome_, "changed::text-scaling-factor",
                                          G_CALLBACK(+[](GSettings*, const char*, gpointer self) {
                                              static_cast<DesktopTextScale*>(self)->notify();
                                          }),
                                          this);
    if (kde_monitor_)
        kde_handler_ = g_signal_connect(
            kde_monitor_, "changed",
            G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
                // KConfig writes a new file and renames it over the old one.
                if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT ||
                    event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_DELETED)
                    static_cast<DesktopTextScale*>(self)->notify();
            }),
            this);
    if (gtk_)
        gtk_handler_ = g_signal_connect(gtk_, "notify::gtk-xft-dpi",
                                        G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer self) {
                                            static_cast<DesktopTextScale*>(self)->notify();
                                        }),
                                        this);
}

// The handlers carry a bare pointer to this object, so they go first: the GTK settings live on,
// and others may hold references to the rest.
DesktopTextScale::~DesktopTextScale() {
    if (gnome_handler_) g_signal_handler_disconnect(gnome_, gnome_handler_);
    if (kde_handler_) g_signal_handler_disconnect(kde_monitor_, kde_handler_);
    if (gtk_handler_) g_signal_handler_disconnect(gtk_, gtk_handler_);
    if (kde_monitor_) {
        g_file_monitor_cancel(kde_monitor_);
        g_object_unref(kde_monitor_);
    }
    if (gnome_) g_object_unref(gnome_);
}

void DesktopTextScale::notify() const {
    if (changed_) changed_();
}

void DesktopTextScale::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
}

std::optional<double> DesktopTextScale::factor() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    switch (text_size_source(desktop ? desktop : "", gnome_value_set(gnome_))) {
        case TextSizeSource::kde: {
            const auto text = read_small_file(kdeglobals_);
            const auto dpi = text ? kde_forced_font_dpi(*text) : std::nullopt;
            // A forced 120 gives 120 / 96 = 1.25.
            if (dpi) return *dpi / kBaseDpi;
            break;  // not forced: Plasma's fonts follow Xft's DPI
        }
        case TextSizeSource::gnome:
            if (gnome_) return g_settings_get_double(gnome_, kGnomeKey);
            break;
        case TextSizeSource::gtk:
            break;
    }
    // Also reached when KDE forces no DPI or the GNOME settings could not be opened.
    if (!gtk_) return std::nullopt;
    int dpi = 0;
    g_object_get(gtk_, "gtk-xft-dpi", &dpi, nullptr);
    // Stored times 1024; -1 when unset.
    if (dpi <= 0) return std::nullopt;
    // A stored 122880 gives 122880 / 1024 = 120 DPI, and 120 / 96 = 1.25.
    return dpi / 1024.0 / kBaseDpi;
}

}  // namespace pelkora
