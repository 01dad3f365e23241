#include "platform/windows/clipboard/clipboard_formats.hpp"

#include <windows.h>

#include <array>
#include <utility>

#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

// The system's formats whose data is a global memory block. CF_BITMAP,
// CF_METAFILEPICT, CF_PALETTE, CF_ENHMETAFILE and the owner-display ones
// hold other handles and are left out; the system makes CF_DIB and CF_DIBV5
// from a bitmap, so the picture is kept all the same.
constexpr std::array<std::pair<unsigned, std::string_view>, 14> kMemoryFormats = {{
    {CF_TEXT, "CF_TEXT"},
    {CF_SYLK, "CF_SYLK"},
    {CF_DIF, "CF_DIF"},
    {CF_TIFF, "CF_TIFF"},
    {CF_OEMTEXT, "CF_OEMTEXT"},
    {CF_DIB, "CF_DIB"},
    {CF_PENDATA, "CF_PENDATA"},
    {CF_RIFF, "CF_RIFF"},
    {CF_WAVE, "CF_WAVE"},
    {CF_UNICODETEXT, "CF_UNICODETEXT"},
    {CF_HDROP, "CF_HDROP"},
    {CF_LOCALE, "CF_LOCALE"},
    {CF_DIBV5, "CF_DIBV5"},
    {CF_DSPTEXT, "CF_DSPTEXT"},
}};

// Registered formats are numbered from here; they carry memory blocks.
constexpr unsigned kFirstRegistered = 0xC000;
constexpr unsigned kLastRegistered = 0xFFFF;

// Formats of one family that the system makes from each other: only the
// first one listed is the owner's own.
bool same_family(std::string_view a, std::string_view b) {
    const auto text = [](std::string_view n) {
        return n == "CF_UNICODETEXT" || n == "CF_TEXT" || n == "CF_OEMTEXT";
    };
    const auto dib = [](std::string_view n) { return n == "CF_DIB" || n == "CF_DIBV5"; };
    return (text(a) && text(b)) || (dib(a) && dib(b));
}

// What OLE's clipboard puts beside an object's own formats: the data
// object's format list and its interface in the owner's process, the
// descriptors and link sources the Paste Special dialog reads, OLE 1's
// compatibility formats, and the data object's wish to persist when flushed.
// Put back as bytes they would promise an object that no longer answers.
constexpr std::array<std::string_view, 11> kOlePrivate = {
    "Ole Private Data",
    "DataObject",
    "OleClipboardPersistOnFlush",
    "Object Descriptor",
    "Link Source Descriptor",
    "Embed Source",
    "Embedded Object",
    "Link Source",
    "Custom Link Source",
    "OwnerLink",
    "ObjectLink",
};

}  // namespace

bool keep_in_snapshot(std::string_view name, const std::vector<std::string>& kept) {
    for (const auto ole : kOlePrivate) {
        if (name == ole) return false;
    }
    for (const auto& before : kept) {
        if (same_family(name, before)) return false;
        // The locale goes with a text listed before it.
        if (name == "CF_LOCALE" && same_family(before, "CF_TEXT")) return false;
    }
    return true;
}

std::string clipboard_format_name(unsigned format) {
    for (const auto& [id, name] : kMemoryFormats) {
        if (id == format) return std::string(name);
    }
    if (format < kFirstRegistered || format > kLastRegistered) return {};
    // Names of registered formats are atoms: at most 255 characters.
    wchar_t name[256] = {};
    const int length = GetClipboardFormatNameW(format, name, 256);
    if (length <= 0) return {};
    return win::narrow(std::wstring_view(name, static_cast<std::size_t>(length)));
}

unsigned clipboard_format_id(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return 0;
    for (const auto& [id, known] : kMemoryFormats) {
        if (known == name) return id;
    }
    // A name no program registered yet cannot have come from the clipboard,
    // but registering it is harmless.
    const std::wstring wide = win::widen(name);
    return RegisterClipboardFormatW(wide.c_str());
}

}  // namespace pelkora
