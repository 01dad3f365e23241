#include "platform/windows/clipboard/win32_clipboard.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/windows/clipboard/clipboard_formats.hpp"
#include "platform/windows/clipboard/clipboard_image.hpp"
#include "platform/windows/clipboard/clipboard_reader.hpp"
#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"PelkoraClipboard";
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kStop = WM_APP + 2;

// Another program holds the clipboard open only while it reads or writes.
constexpr auto kOpenWait = 200ms;
constexpr auto kOpenLook = 5ms;
// Without change notices (a system that refused the listener) the wait
// still looks at the sequence number this often.
constexpr auto kChangeLook = 10ms;
// Beyond this the snapshot falls back to the text or the image alone.
constexpr std::size_t kReadLimit = 64 * 1024 * 1024;
// An owner that renders on request gets this long for each format, and the
// whole snapshot this long: what it renders stays on the clipboard, so a
// snapshot that gave up is quicker when tried again.
constexpr ClipboardReadLimits kSnapshotLimits{1000ms, 2500ms};

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// The clipboard, open for as long as the scope lasts.
class OpenClipboardScope {
public:
    explicit OpenClipboardScope(HWND owner) {
        const auto deadline = steady_clock::now() + kOpenWait;
        for (;;) {
            if (OpenClipboard(owner)) {
                open_ = true;
                return;
            }
            error_ = GetLastError();
            if (steady_clock::now() >= deadline) return;
            Sleep(static_cast<DWORD>(kOpenLook.count()));
        }
    }
    ~OpenClipboardScope() {
        if (open_) CloseClipboard();
    }
    OpenClipboardScope(const OpenClipboardScope&) = delete;
    OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;

    explicit operator bool() const { return open_; }
    std::string why_not() const {
        return "the clipboard is held by another program: " + system_message(error_);
    }

private:
    bool open_ = false;
    DWORD error_ = 0;
};

// The bytes of a clipboard handle that is a memory block.
Result<std::string> global_bytes(HANDLE handle) {
    const void* data = GlobalLock(handle);
    if (data == nullptr) return fail("the clipboard's data is not a memory block");
    std::string bytes(static_cast<const char*>(data), GlobalSize(handle));
    GlobalUnlock(handle);
    return bytes;
}

// A memory block the clipboard can take. One of no bytes gets one zero
// byte: the system gives no usable block of size zero.
HGLOBAL global_from(std::string_view bytes) {
    HGLOBAL memory =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<std::size_t>(bytes.size(), 1));
    if (memory == nullptr) return nullptr;
    void* data = GlobalLock(memory);
    if (data == nullptr) {
        GlobalFree(memory);
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(memory);
    return memory;
}

std::string unicode_text_bytes(std::string_view utf8) {
    std::wstring wide = win::widen(utf8);
    wide.push_back(L'\0');
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// The data to put on, as memory blocks made before the clipboard is opened,
// so that it is held open only for the hand-over. Frees what was not handed
// over.
class Offers {
public:
    Offers() = default;
    ~Offers() {
        for (const auto& offer : offers_) {
            if (offer.memory != nullptr) GlobalFree(offer.memory);
        }
    }
    Offers(const Offers&) = delete;
    Offers& operator=(const Offers&) = delete;

    Result<void> add(UINT format, std::string name, std::string_view bytes) {
        HGLOBAL memory = global_from(bytes);
        if (memory == nullptr)
            return fail("no memory for " + std::to_string(bytes.size()) + " bytes of " + name);
        offers_.push_back({format, std::move(name), memory});
        return {};
    }

    // Empties the clipboard and puts every offer on it, owned by `owner`.
    Result<void> put(HWND owner) {
        OpenClipboardScope open(owner);
        if (!open) return fail(open.why_not());
        if (!EmptyClipboard())
            return fail("cannot empty the clipboard: " + system_message(GetLastError()));
        std::string failed;
        for (auto& offer : offers_) {
            if (SetClipboardData(offer.format, offer.memory) != nullptr) {
                offer.memory = nullptr;  // the system's now
            } else {
                failed += (failed.empty() ? "" : ", ") + offer.name + " (" +
                          system_message(GetLastError()) + ")";
            }
        }
        if (!failed.empty()) return fail("the clipboard did not take " + failed);
        return {};
    }

private:
    struct Offer {
        UINT format;
        std::string name;
        HGLOBAL memory;
    };
    std::vector<Offer> offers_;
};

// The formats the clipboard history and the cloud clipboard heed: any data
// under the first leaves the content out of both; a zero under the others
// says the same for each. Programs that watch the clipboard heed the first.
constexpr const wchar_t* kExcludeFromMonitors = L"ExcludeClipboardContentFromMonitorProcessing";
constexpr const wchar_t* kCanIncludeInHistory = L"CanIncludeInClipboardHistory";
constexpr const wchar_t* kCanUploadToCloud = L"CanUploadToCloudClipboard";

bool is_history_mark(UINT format) {
    for (const wchar_t* name : {kExcludeFromMonitors, kCanIncludeInHistory, kCanUploadToCloud}) {
        if (format != 0 && format == RegisterClipboardFormatW(name)) return true;
    }
    return false;
}

Result<void> keep_out_of_history(Offers& offers) {
    const std::string no(sizeof(DWORD), '\0');
    for (const wchar_t* name : {kExcludeFromMonitors, kCanIncludeInHistory, kCanUploadToCloud}) {
        const UINT format = RegisterClipboardFormatW(name);
        if (format == 0) continue;  // an older system without them
        if (auto added = offers.add(format, win::narrow(name), no); !added) return added;
    }
    return {};
}

}  // namespace

// The thread's window procedure, the one way in from the system.
class ClipboardWindow {
public:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* clipboard =
            reinterpret_cast<Win32Clipboard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (clipboard != nullptr) {
            switch (message) {
                case kRunTasks:
                    clipboard->run_tasks();
                    return 0;
                case WM_CLIPBOARDUPDATE:
                    clipboard->note_change();
                    return 0;
                case kStop:
                    PostQuitMessage(0);
                    return 0;
                default:
                    break;
            }
        }
        return DefWindowProcW(window, message, w, l);
    }
};

// ---- the thread ---------------------------------------------------------------

Win32Clipboard::Win32Clipboard() : reader_(kSnapshotLimits) {}

Result<std::unique_ptr<Win32Clipboard>> Win32Clipboard::create() {
    std::unique_ptr<Win32Clipboard> clipboard(new Win32Clipboard());
    clipboard->png_format_ = RegisterClipboardFormatW(L"PNG");
    std::promise<std::string> ready;
    auto started = ready.get_future();
    Win32Clipboard* raw = clipboard.get();
    clipboard->thread_ = std::thread([raw, &ready] { raw->loop(ready); });
    if (std::string error = started.get(); !error.empty()) {
        clipboard->thread_.join();
        return fail(std::move(error));
    }
    return clipboard;
}

Win32Clipboard::~Win32Clipboard() {
    if (!thread_.joinable()) return;
    PostMessageW(static_cast<HWND>(window_), kStop, 0, 0);
    thread_.join();
}

void Win32Clipboard::loop(std::promise<std::string>& ready) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &ClipboardWindow::procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    // A second clipboard in the process finds the class there already.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ready.set_value("cannot register the clipboard window's class: " +
                        system_message(GetLastError()));
        return;
    }
    const HWND window =
        CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (window == nullptr) {
        ready.set_value("cannot create the clipboard window: " + system_message(GetLastError()));
        return;
    }
    window_ = window;
    // Without it the waits for a change look at the sequence number now and
    // then instead of being woken.
    const bool listening = AddClipboardFormatListener(window) != FALSE;
    ready.set_value({});

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);

    if (listening) RemoveClipboardFormatListener(window);
    DestroyWindow(window);
    // Callers may still be waiting on a task that came after the stop.
    run_tasks();
}

template <class Work>
auto Win32Clipboard::on_thread(Work work) {
    using R = decltype(work(HWND{}));
    const auto window = static_cast<HWND>(window_);
    std::packaged_task<R()> task([&] { return work(window); });
    auto result = task.get_future();
    auto entry = std::make_shared<std::function<void()>>([&task] { task(); });
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(entry);
    }
    if (!PostMessageW(window, kRunTasks, 0, 0)) {
        std::lock_guard lock(tasks_mutex_);
        const auto it = std::find(tasks_.begin(), tasks_.end(), entry);
        // Not there: the thread took it with another task's message.
        if (it != tasks_.end()) {
            tasks_.erase(it);
            return R(
                fail("the clipboard thread cannot be reached: " + system_message(GetLastError())));
        }
    }
    return result.get();
}

void Win32Clipboard::run_tasks() {
    std::deque<std::shared_ptr<std::function<void()>>> batch;
    {
        std::lock_guard lock(tasks_mutex_);
        batch.swap(tasks_);
    }
    for (const auto& task : batch) (*task)();
}

void Win32Clipboard::note_change() {
    { std::lock_guard lock(change_mutex_); }
    changed_.notify_all();
}

std::uint64_t Win32Clipboard::generation() {
    return GetClipboardSequenceNumber();
}

void Win32Clipboard::wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(change_mutex_);
    for (;;) {
        if (GetClipboardSequenceNumber() != seen) return;
        const auto now = steady_clock::now();
        if (now >= until) return;
        changed_.wait_until(lock, std::min(now + kChangeLook, until));
    }
}

// ---- reading ------------------------------------------------------------------

Result<std::string> Win32Clipboard::read_text() {
    return on_thread([](HWND window) -> Result<std::string> {
        // The capture polls this while the program copies: an empty
        // clipboard answers without opening it, which would make the
        // program's own open fail.
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return fail("no text on the clipboard");
        std::string bytes;
        {
            OpenClipboardScope open(window);
            if (!open) return fail(open.why_not());
            const HANDLE handle = GetClipboardData(CF_UNICODETEXT);
            if (handle == nullptr)
                return fail("no text on the clipboard: " + system_message(GetLastError()));
            auto got = global_bytes(handle);
            if (!got) return fail(got.error());
            bytes = std::move(*got);
        }
        // The text ends at its first NUL, or with the block if it has none.
        std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()),
                               bytes.size() / sizeof(wchar_t));
        text = text.substr(0, text.find(L'\0'));
        return win::narrow(text);
    });
}

Result<std::string> Win32Clipboard::read_image_png() {
    const UINT png_format = png_format_;
    auto taken = on_thread([png_format](HWND window) -> Result<std::pair<UINT, std::string>> {
        const UINT formats[] = {png_format, CF_DIBV5, CF_DIB};
        if (std::none_of(std::begin(formats), std::end(formats),
                         [](UINT f) { return f != 0 && IsClipboardFormatAvailable(f); }))
            return fail("no image on the clipboard");
        OpenClipboardScope open(window);
        if (!open) return fail(open.why_not());
        for (const UINT format : formats) {
            const HANDLE handle = format != 0 ? GetClipboardData(format) : nullptr;
            if (handle == nullptr) continue;
            auto bytes = global_bytes(handle);
            if (!bytes) continue;
            // Some programs put other data under "PNG": then the DIB.
            if (format == png_format && bytes->compare(0, kPngSignature.size(), kPngSignature) != 0)
                continue;
            return std::pair{format, std::move(*bytes)};
        }
        return fail("no image on the clipboard that can be read");
    });
    if (!taken) return fail(taken.error());
    auto& [format, bytes] = *taken;
    if (format == png_format) return std::move(bytes);
    // Converted once the clipboard is closed again.
    auto pixels = decode_dib(bytes);
    if (!pixels) return fail(pixels.error());
    return encode_png(*pixels);
}

Result<ClipboardFormats> Win32Clipboard::read_all() {
    if (CountClipboardFormats() == 0) return ClipboardFormats{};
    // Every listed format is asked for, and an owner that renders late
    // renders each now: the reader gives up on one that takes too long.
    return reader_.run<ClipboardFormats>([](ClipboardData& data) -> Result<ClipboardFormats> {
        ClipboardFormats formats;
        std::size_t total = 0;
        std::vector<std::string> kept;
        for (UINT format = EnumClipboardFormats(0); format != 0;
             format = EnumClipboardFormats(format)) {
            std::string name = clipboard_format_name(format);
            if (name.empty() || !keep_in_snapshot(name, kept)) continue;
            // An owner that renders late may refuse; what it gave is kept.
            auto bytes = data.bytes(format);
            if (!bytes) continue;
            total += bytes->size();
            if (total > kReadLimit)
                return fail("the clipboard holds more than " +
                            std::to_string(kReadLimit / (1024 * 1024)) + " MiB");
            kept.push_back(name);
            formats.push_back({std::move(name), std::move(*bytes)});
        }
        return formats;
    });
}

// ---- writing ------------------------------------------------------------------

Result<void> Win32Clipboard::write_text(std::string_view utf8) {
    Offers offers;
    if (auto added = offers.add(CF_UNICODETEXT, "CF_UNICODETEXT", unicode_text_bytes(utf8)); !added)
        return added;
    return on_thread([&](HWND window) { return offers.put(window); });
}

Result<void> Win32Clipboard::write_text_transient(std::string_view utf8) {
    Offers offers;
    if (auto added = offers.add(CF_UNICODETEXT, "CF_UNICODETEXT", unicode_text_bytes(utf8)); !added)
        return added;
    if (auto marked = keep_out_of_history(offers); !marked) return marked;
    return on_thread([&](HWND window) { return offers.put(window); });
}

Result<void> Win32Clipboard::write_image_png(std::string_view png) {
    if (png_format_ == 0) return fail("the PNG clipboard format is not registered");
    Offers offers;
    if (auto added = offers.add(png_format_, "PNG", png); !added) return added;
    if (auto pixels = decode_png(png)) {
        if (auto added = offers.add(CF_DIBV5, "CF_DIBV5", dibv5_from(*pixels)); !added)
            return added;
    }
    return on_thread([&](HWND window) { return offers.put(window); });
}

Result<void> Win32Clipboard::write_all(const ClipboardFormats& formats) {
    Offers offers;
    std::vector<UINT> taken;
    for (const ClipboardFormat& format : formats) {
        const UINT id = clipboard_format_id(format.type);
        if (id == 0 || is_history_mark(id) ||
            std::find(taken.begin(), taken.end(), id) != taken.end())
            continue;
        taken.push_back(id);
        if (auto added = offers.add(id, format.type, format.data); !added) return added;
    }
    if (!formats.empty()) {
        if (auto marked = keep_out_of_history(offers); !marked) return marked;
    }
    // A snapshot of an empty clipboard puts back an empty one.
    return on_thread([&](HWND window) { return offers.put(window); });
}

Result<void> Win32Clipboard::empty() {
    return on_thread([](HWND window) -> Result<void> {
        OpenClipboardScope open(window);
        if (!open) return fail(open.why_not());
        if (!EmptyClipboard())
            return fail("cannot empty the clipboard: " + system_message(GetLastError()));
        return {};
    });
}

}  // namespace pelkora
