// The Windows clipboard as the capture and the paste-back use it: text and
// images both ways, what other programs put there, a snapshot put back byte
// for byte, the change counter and its wait, and a clipboard held open by
// someone else.

#include "platform/windows/clipboard/win32_clipboard.hpp"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/capture.hpp"
#include "helper_path.hpp"
#include "message_pump.hpp"
#include "platform/windows/clipboard/clipboard_formats.hpp"
#include "platform/windows/clipboard/clipboard_image.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool is_history_mark(std::string_view name) {
    return name == "ExcludeClipboardContentFromMonitorProcessing" ||
           name == "CanIncludeInClipboardHistory" || name == "CanUploadToCloudClipboard";
}

std::string utf16_bytes(std::wstring_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Another owner of the clipboard, putting formats on and reading them with
// the plain calls as another program would. Its window lives on a thread
// that handles messages, as a program's would: emptying the clipboard asks
// the owner's window, and a window nobody answers holds that up.
class OtherOwner {
public:
    OtherOwner() {
        std::promise<void> made;
        auto ready = made.get_future();
        thread_ = std::thread([this, &made] {
            window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            thread_id_ = GetCurrentThreadId();
            made.set_value();
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
            DestroyWindow(window_);
        });
        ready.wait();
    }
    ~OtherOwner() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

    // Puts these memory formats (and a bitmap when asked) in place of all.
    bool put(const std::vector<std::pair<UINT, std::string>>& formats, bool bitmap = false) {
        if (!open()) return false;
        EmptyClipboard();
        bool ok = true;
        for (const auto& [format, bytes] : formats) {
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
            GlobalUnlock(memory);
            ok = SetClipboardData(format, memory) != nullptr && ok;
        }
        if (bitmap) {
            const unsigned char bits[] = {0xAA, 0, 0x55, 0};
            ok = SetClipboardData(CF_BITMAP, CreateBitmap(2, 2, 1, 1, bits)) != nullptr && ok;
        }
        CloseClipboard();
        return ok;
    }

    std::optional<std::string> get(UINT format) {
        if (!open()) return std::nullopt;
        std::optional<std::string> bytes;
        if (const HANDLE handle = GetClipboardData(format)) {
            if (const void* data = GlobalLock(handle)) {
                bytes.emplace(static_cast<const char*>(data), GlobalSize(handle));
                GlobalUnlock(handle);
            }
        }
        CloseClipboard();
        return bytes;
    }

private:
    bool open() {
        return test::pump_until([&] { return OpenClipboard(window_) != FALSE; });
    }
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
};

// A small picture whose every pixel differs, half of them translucent.
Pixels sample_pixels(std::uint32_t width = 5, std::uint32_t height = 3) {
    Pixels pixels{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) {
        pixels.bgra += static_cast<char>(i * 17);
        pixels.bgra += static_cast<char>(255 - i * 9);
        pixels.bgra += static_cast<char>(i * 40 + 3);
        pixels.bgra += static_cast<char>(i % 2 == 0 ? 255 : 128);
    }
    return pixels;
}

Pixels opaque(Pixels pixels) {
    for (std::size_t i = 3; i < pixels.bgra.size(); i += 4) pixels.bgra[i] = static_cast<char>(255);
    return pixels;
}

// A DIB with the plain header, 24 bits a pixel, rows from the bottom
// padded to four bytes, as older programs put one.
std::string dib24_from(const Pixels& pixels) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<LONG>(pixels.width);
    header.biHeight = static_cast<LONG>(pixels.height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    std::string dib(reinterpret_cast<const char*>(&header), sizeof header);
    const std::size_t padded = (pixels.width * 3 + 3) / 4 * 4;
    for (std::uint32_t y = pixels.height; y-- > 0;) {
        std::string row;
        for (std::uint32_t x = 0; x < pixels.width; ++x)
            row.append(pixels.bgra, (std::size_t{y} * pixels.width + x) * 4, 3);
        row.resize(padded, '\0');
        dib += row;
    }
    return dib;
}

class Win32ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = Win32Clipboard::create();
        ASSERT_TRUE(created.ok()) << created.error().message;
        clipboard = std::move(*created);
        png_format = RegisterClipboardFormatW(L"PNG");
    }

    std::unique_ptr<Win32Clipboard> clipboard;
    OtherOwner other;
    UINT png_format = 0;
};

TEST_F(Win32ClipboardTest, TextGoesBothWaysAsUnicodeText) {
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"", L""},
        {"Labas", L"Labas"},
        {"Ačiū, žąsys ėda", L"Ačiū, žąsys ėda"},
        {"emoji 😀 ir 漢字", L"emoji 😀 ir 漢字"},
        {"eilutė\r\nkita\n", L"eilutė\r\nkita\n"},
        // Bytes that are no UTF-8 become the replacement character.
        {"a\xff b", L"a\uFFFD b"},
    };
    for (const auto& [utf8, wide] : cases) {
        SCOPED_TRACE(utf8);
        ASSERT_TRUE(clipboard->write_text(utf8).ok());
        EXPECT_EQ(other.get(CF_UNICODETEXT), utf16_bytes(wide) + std::string(2, '\0'));
        const auto read = clipboard->read_text();
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, wide == L"a\uFFFD b" ? "a\xEF\xBF\xBD b" : utf8);
    }
}

TEST_F(Win32ClipboardTest, ReadsTextAsOtherProgramsPutIt) {
    // The text ends at its first NUL, whatever the block holds after it.
    ASSERT_TRUE(other.put({{CF_UNICODETEXT, utf16_bytes(std::wstring(L"prieš\0šiukšlės\0", 15))}}));
    EXPECT_EQ(clipboard->read_text().value(), "prieš");
    // Only the old 8-bit format: the system makes Unicode text of it.
    ASSERT_TRUE(other.put({{CF_TEXT, std::string("plain\0", 6)}}));
    EXPECT_EQ(clipboard->read_text().value(), "plain");
}

TEST_F(Win32ClipboardTest, AnEmptyClipboardHasNothingToRead) {
    ASSERT_TRUE(clipboard->write_text("kažkas").ok());
    ASSERT_TRUE(clipboard->empty().ok());
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_FALSE(clipboard->read_text().ok());
    EXPECT_FALSE(clipboard->read_image_png().ok());
    const auto all = clipboard->read_all();
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all->empty());
}

TEST_F(Win32ClipboardTest, PngGoesOnAsPngAndDibV5AndComesBackUnchanged) {
    const Pixels pixels = sample_pixels();
    const auto png = encode_png(pixels);
    ASSERT_TRUE(png.ok()) << png.error().message;
    ASSERT_TRUE(clipboard->write_image_png(*png).ok());

    EXPECT_EQ(other.get(png_format), *png);
    const auto dib = other.get(CF_DIBV5);
    ASSERT_TRUE(dib.has_value());
    const auto from_dib = decode_dib(*dib);
    ASSERT_TRUE(from_dib.ok()) << from_dib.error().message;
    EXPECT_EQ(*from_dib, pixels);

    const auto read = clipboard->read_image_png();
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, *png);
}

TEST_F(Win32ClipboardTest, ABitmapWithoutPngIsReadAsPng) {
    const Pixels pixels = sample_pixels(7, 4);
    struct Case {
        const char* name;
        UINT format;
        std::string dib;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {"version 5 with alpha", CF_DIBV5, dibv5_from(pixels), pixels},
        // Rows of 21 bytes, padded; no alpha to keep.
        {"plain header, 24 bits", CF_DIB, dib24_from(pixels), opaque(pixels)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(other.put({{c.format, c.dib}}));
        const auto png = clipboard->read_image_png();
        ASSERT_TRUE(png.ok()) << png.error().message;
        const auto decoded = decode_png(*png);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST_F(Win32ClipboardTest, BrokenImagesFailWithoutHarm) {
    const std::string dib = dibv5_from(sample_pixels());
    std::string oversized_header = dib24_from(sample_pixels());
    oversized_header[0] = static_cast<char>(0x88);  // 5000 bytes of header
    oversized_header[1] = static_cast<char>(0x13);
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, std::string>> formats;
    };
    const std::vector<Case> cases = {
        {"PNG that is not one", {{png_format, "not a picture"}}},
        {"DIB cut inside its header", {{CF_DIBV5, dib.substr(0, 30)}}},
        {"DIB without its pixels", {{CF_DIBV5, dib.substr(0, sizeof(BITMAPV5HEADER))}}},
        {"DIB of four bytes", {{CF_DIB, std::string("\x28\0\0\0", 4)}}},
        {"DIB whose header claims more than it has", {{CF_DIB, oversized_header}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(other.put(c.formats));
        EXPECT_FALSE(clipboard->read_image_png().ok());
    }
    // A "PNG" that starts as one is not judged: it comes back as it is.
    const std::string cut = encode_png(sample_pixels()).value().substr(0, 40);
    ASSERT_TRUE(other.put({{png_format, cut}}));
    EXPECT_EQ(clipboard->read_image_png().value(), cut);
    // One the system cannot read still goes on, as it was.
    ASSERT_TRUE(clipboard->write_image_png("not a picture").ok());
    EXPECT_EQ(other.get(png_format), "not a picture");
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIBV5));
}

TEST_F(Win32ClipboardTest, ASnapshotPutsBackEveryMemoryFormatByteForByte) {
    const UINT custom = RegisterClipboardFormatW(L"Pelkora Test Bytes");
    const UINT html = RegisterClipboardFormatW(L"HTML Format");
    const std::string binary("\0\x01\x02\xff\0 tail\0", 11);
    const std::string html_bytes = "Version:0.9\r\n<b>labas</b>";
    ASSERT_TRUE(other.put({{CF_UNICODETEXT, utf16_bytes(std::wstring(L"tekstas\0", 8))},
                           {custom, binary},
                           {html, html_bytes}},
                          /*bitmap=*/true));

    const ClipboardSnapshot snapshot = take_clipboard_snapshot(*clipboard);
    ASSERT_EQ(snapshot.kind, ClipboardSnapshot::Kind::formats);
    std::vector<std::string> names;
    for (const auto& format : snapshot.formats) names.push_back(format.type);
    EXPECT_NE(std::find(names.begin(), names.end(), "Pelkora Test Bytes"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "HTML Format"), names.end());
    // A bitmap is a handle, not bytes; the system rebuilds it from the DIB.
    EXPECT_EQ(std::find(names.begin(), names.end(), "CF_BITMAP"), names.end());

    ASSERT_TRUE(clipboard->write_text("the copy").ok());
    restore_clipboard_snapshot(*clipboard, snapshot);

    EXPECT_EQ(other.get(CF_UNICODETEXT), utf16_bytes(std::wstring(L"tekstas\0", 8)));
    EXPECT_EQ(other.get(custom), binary);
    EXPECT_EQ(other.get(html), html_bytes);
    // The picture survives as its DIB, and the system offers the bitmap again.
    EXPECT_NE(std::find(names.begin(), names.end(), "CF_DIB"), names.end());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    auto again = clipboard->read_all();
    ASSERT_TRUE(again.ok());
    // Beside what was kept, only the marks that keep it out of the history.
    std::erase_if(*again, [](const ClipboardFormat& f) { return is_history_mark(f.type); });
    EXPECT_EQ(*again, snapshot.formats);
}

// The clipboard history (Win+V) and the cloud clipboard record every write
// unless it is marked: the restored snapshot and the paste-back's text are
// marked, the user's own copy of an answer is not.
TEST_F(Win32ClipboardTest, OnlyTheUsersOwnCopiesReachTheClipboardHistory) {
    const std::string no(4, '\0');
    struct Case {
        const char* name;
        std::function<Result<void>(Clipboard&)> write;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"the answer copied", [](Clipboard& c) { return c.write_text("atsakymas"); }, false},
        {"an image copied",
         [](Clipboard& c) { return c.write_image_png(encode_png(sample_pixels()).value()); },
         false},
        {"the paste-back's text", [](Clipboard& c) { return c.write_text_transient("atsakymas"); },
         true},
        {"a snapshot put back",
         [](Clipboard& c) {
             return c.write_all({{"CF_UNICODETEXT", utf16_bytes(std::wstring(L"senas\0", 6))}});
         },
         true},
        {"a snapshot that held the marks already",
         [&](Clipboard& c) {
             return c.write_all({{"CF_UNICODETEXT", utf16_bytes(std::wstring(L"senas\0", 6))},
                                 {"CanIncludeInClipboardHistory", std::string("\1\0\0\0", 4)}});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(*clipboard).ok());
        // Wine's own clipboard side (its X11 bridge in another process) may
        // hold a format for longer than the snapshot's budget when the
        // machine is loaded; what it gave stays, so reading again, as a
        // capture would the next time, gets the rest.
        auto all = clipboard->read_all();
        for (int look = 0; look < 20 && !all.ok(); ++look) all = clipboard->read_all();
        ASSERT_TRUE(all.ok()) << all.error().message;
        std::map<std::string, std::string> marks;
        for (const auto& f : *all)
            if (is_history_mark(f.type)) marks[f.type] = f.data;
        if (!c.marked) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        EXPECT_EQ(marks, (std::map<std::string, std::string>{
                             {"CanIncludeInClipboardHistory", no},
                             {"CanUploadToCloudClipboard", no},
                             {"ExcludeClipboardContentFromMonitorProcessing", no}}));
    }
    // The paste-back's text reads as any text does.
    ASSERT_TRUE(clipboard->write_text_transient("įklijuoti").ok());
    EXPECT_EQ(clipboard->read_text().value(), "įklijuoti");
}

// Put back, a format the system only made from another would become a real
// copy (a CF_TEXT in the wrong code page, say); OLE's private formats name
// objects in the owner's process. Neither goes into a snapshot.
TEST(ClipboardFormats, ASnapshotKeepsTheOwnersOwnFormatsOnly) {
    struct Case {
        std::vector<std::string> listed;  // in the clipboard's order
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{"CF_UNICODETEXT", "CF_LOCALE", "CF_TEXT", "CF_OEMTEXT"}, {"CF_UNICODETEXT"}},
        {{"CF_TEXT", "CF_LOCALE", "CF_OEMTEXT", "CF_UNICODETEXT"},
         {"CF_TEXT"}},                                                           // an old program's
        {{"CF_LOCALE", "CF_TEXT", "CF_UNICODETEXT"}, {"CF_LOCALE", "CF_TEXT"}},  // its own locale
        {{"CF_DIBV5", "CF_DIB"}, {"CF_DIBV5"}},
        {{"CF_DIB", "CF_DIBV5"}, {"CF_DIB"}},
        {{"HTML Format", "Ole Private Data", "CF_UNICODETEXT", "Object Descriptor", "Embed Source",
          "Link Source", "Link Source Descriptor", "DataObject", "Rich Text Format", "CF_TEXT"},
         {"HTML Format", "CF_UNICODETEXT", "Rich Text Format"}},
        // What OLE's clipboard adds beside an embedded object's own formats.
        {{"DataObject", "Embedded Object", "OleClipboardPersistOnFlush", "Custom Link Source",
          "OwnerLink", "ObjectLink", "Native", "CF_DIB", "Ole Private Data"},
         {"Native", "CF_DIB"}},
        {{"PNG", "CF_DIB", "CF_HDROP", "Preferred DropEffect", "CF_DIBV5"},
         {"PNG", "CF_DIB", "CF_HDROP", "Preferred DropEffect"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> kept;
        for (const auto& name : c.listed)
            if (keep_in_snapshot(name, kept)) kept.push_back(name);
        EXPECT_EQ(kept, c.kept) << (c.listed.empty() ? "" : c.listed.front());
    }
}

TEST_F(Win32ClipboardTest, TextPutAsUnicodeComesBackWithoutMadeUpCopies) {
    // A program that offers Unicode text only: the system makes the rest.
    ASSERT_TRUE(other.put({{CF_UNICODETEXT, utf16_bytes(std::wstring(L"vienas\0", 7))}}));
    const ClipboardSnapshot snapshot = take_clipboard_snapshot(*clipboard);
    ASSERT_EQ(snapshot.kind, ClipboardSnapshot::Kind::formats);
    std::vector<std::string> names;
    for (const auto& format : snapshot.formats) names.push_back(format.type);
    EXPECT_EQ(names, std::vector<std::string>{"CF_UNICODETEXT"});

    ASSERT_TRUE(clipboard->write_text("the copy").ok());
    restore_clipboard_snapshot(*clipboard, snapshot);
    EXPECT_EQ(clipboard->read_text().value(), "vienas");
    // The other encodings are the system's again, made from the text.
    const auto ansi = other.get(CF_TEXT);
    ASSERT_TRUE(ansi.has_value());
    EXPECT_EQ(ansi->substr(0, 7), std::string("vienas\0", 7));
}

TEST_F(Win32ClipboardTest, AClipboardTooLargeToKeepWholeKeepsItsText) {
    const UINT bulk = RegisterClipboardFormatW(L"Pelkora Test Bulk");
    ASSERT_TRUE(other.put({{CF_UNICODETEXT, utf16_bytes(std::wstring(L"mažas\0", 6))},
                           {bulk, std::string(65 * 1024 * 1024, 'x')}}));
    EXPECT_FALSE(clipboard->read_all().ok());
    const ClipboardSnapshot snapshot = take_clipboard_snapshot(*clipboard);
    EXPECT_EQ(snapshot.kind, ClipboardSnapshot::Kind::text);
    EXPECT_EQ(snapshot.bytes, "mažas");
}

TEST_F(Win32ClipboardTest, FormatsAreWrittenOnceEachAndNamelessOnesLeftOut) {
    ASSERT_TRUE(clipboard
                    ->write_all({{"CF_UNICODETEXT", utf16_bytes(std::wstring(L"pirmas\0", 7))},
                                 {"", "no name"},
                                 {std::string("bad\0name", 8), "a NUL in the name"},
                                 {"CF_UNICODETEXT", utf16_bytes(std::wstring(L"antras\0", 7))},
                                 {"Pelkora Test Empty", ""}})
                    .ok());
    EXPECT_EQ(clipboard->read_text().value(), "pirmas");
    const auto all = clipboard->read_all();
    ASSERT_TRUE(all.ok());
    std::vector<std::string> names;
    for (const auto& format : *all) names.push_back(format.type);
    EXPECT_NE(std::find(names.begin(), names.end(), "Pelkora Test Empty"), names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "CF_UNICODETEXT"), 1);
    EXPECT_EQ(std::find(names.begin(), names.end(), ""), names.end());

    // An empty set empties the clipboard.
    ASSERT_TRUE(clipboard->write_all({}).ok());
    EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(Win32ClipboardTest, TheCounterMovesAndTheWaitWakesOnAChange) {
    const auto before = clipboard->generation();
    ASSERT_TRUE(clipboard->write_text("viena").ok());
    const auto after = clipboard->generation();
    EXPECT_NE(after, before);

    // Nothing changes: back at the deadline, not before.
    const auto until = Clock::now() + 80ms;
    clipboard->wait_change(after, until);
    EXPECT_GE(Clock::now(), until);

    // Another program writes: woken long before the deadline.
    std::thread writer([&] {
        std::this_thread::sleep_for(100ms);
        OtherOwner owner;
        owner.put({{CF_UNICODETEXT, utf16_bytes(std::wstring(L"kita\0", 5))}});
    });
    const auto distant = Clock::now() + 30s;
    clipboard->wait_change(after, distant);
    EXPECT_LT(Clock::now(), distant - 20s);
    EXPECT_NE(clipboard->generation(), after);
    writer.join();
}

TEST_F(Win32ClipboardTest, WaitsBrieflyForAClipboardHeldOpen) {
    std::atomic<bool> opened{false};
    std::thread holder([&] {
        OpenClipboard(nullptr);
        opened = true;
        std::this_thread::sleep_for(60ms);
        CloseClipboard();
    });
    ASSERT_TRUE(test::pump_until([&] { return opened.load(); }));
    const auto written = clipboard->write_text("po laukimo");
    holder.join();
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(clipboard->read_text().value(), "po laukimo");
}

// The late owner (helpers/late_owner.cpp) as a second process, holding the
// clipboard with a format it renders only once answer() is called.
class LateOwner {
public:
    LateOwner() {
        answer_ = CreateEventW(nullptr, TRUE, FALSE, kEvent);
        const std::wstring path = test::helper_path(PELKORA_HELPER_LATE_OWNER);
        std::wstring command = L"\"" + path + L"\" " + kEvent;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (answer_ == nullptr || !CreateProcessW(path.c_str(), command.data(), nullptr, nullptr,
                                                  FALSE, 0, nullptr, nullptr, &startup, &process_))
            return;
        CloseHandle(process_.hThread);
        const UINT slow = RegisterClipboardFormatW(L"Pelkora Test Slow");
        started_ = test::pump_until([&] { return IsClipboardFormatAvailable(slow) != FALSE; });
    }
    ~LateOwner() {
        answer();
        if (process_.hProcess != nullptr) {
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, 5000);
            CloseHandle(process_.hProcess);
        }
        if (answer_ != nullptr) CloseHandle(answer_);
    }
    LateOwner(const LateOwner&) = delete;
    LateOwner& operator=(const LateOwner&) = delete;

    bool started() const { return started_; }
    void answer() {
        if (answer_ != nullptr) SetEvent(answer_);
    }
    bool owns_clipboard() const {
        DWORD owner = 0;
        GetWindowThreadProcessId(GetClipboardOwner(), &owner);
        return owner == process_.dwProcessId;
    }

private:
    static constexpr const wchar_t* kEvent = L"PelkoraTestLateOwnerAnswer";
    HANDLE answer_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// An owner that does not render what is asked of it holds up our read only
// for a second: the snapshot gives up, the clipboard is left as it is, and
// once the owner has answered a snapshot takes what it rendered.
TEST_F(Win32ClipboardTest, AnOwnerThatDoesNotRenderHoldsUpTheSnapshotBrieflyAndLosesNothing) {
    LateOwner owner;
    ASSERT_TRUE(owner.started());

    // The owner waits for answer() and no one has called it: the read gave
    // up by itself.
    const auto all = clipboard->read_all();
    ASSERT_FALSE(all.ok());
    EXPECT_NE(all.error().message.find("\"Pelkora Test Slow\""), std::string::npos)
        << all.error().message;
    // While the owner still renders, nothing can be kept, so nothing is touched.
    const ClipboardSnapshot held = take_clipboard_snapshot(*clipboard);
    EXPECT_EQ(held.kind, ClipboardSnapshot::Kind::unreadable);
    restore_clipboard_snapshot(*clipboard, held);
    EXPECT_TRUE(owner.owns_clipboard());

    owner.answer();
    std::optional<ClipboardSnapshot> snapshot;
    ASSERT_TRUE(test::pump_until([&] {
        snapshot = take_clipboard_snapshot(*clipboard);
        return snapshot->kind == ClipboardSnapshot::Kind::formats;
    }));
    EXPECT_TRUE(owner.owns_clipboard());
    std::map<std::string, std::string> kept;
    for (const auto& format : snapshot->formats) kept[format.type] = format.data;
    // The refused format is left out; the rest comes back as it was given.
    EXPECT_EQ(kept, (std::map<std::string, std::string>{
                        {"CF_UNICODETEXT", utf16_bytes(std::wstring(L"skubus tekstas\0", 15))},
                        {"Pelkora Test Quick", "greitai"},
                        {"Pelkora Test Slow", "pagaliau"}}));

    ASSERT_TRUE(clipboard->write_text("the copy").ok());
    restore_clipboard_snapshot(*clipboard, *snapshot);
    EXPECT_EQ(clipboard->read_text().value(), "skubus tekstas");
    EXPECT_EQ(other.get(RegisterClipboardFormatW(L"Pelkora Test Slow")), "pagaliau");
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"Pelkora Test Refused")));
}

}  // namespace
}  // namespace pelkora
