#include "gemini/winhttp/winhttp_transport.hpp"

// Winsock's headers before windows.h, which would bring in the old ones.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "gemini/winhttp/winhttp_error.hpp"
#include "gemini/winhttp/winhttp_exchange.hpp"

// Older MinGW headers lack the HTTP/2 switch (Windows 10 1607 and later).
#ifndef WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL
#define WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL 133
#endif
#ifndef WINHTTP_PROTOCOL_FLAG_HTTP2
#define WINHTTP_PROTOCOL_FLAG_HTTP2 0x1
#endif

namespace pelkora {

namespace {
// Servers and proxies that log or filter by client see who is calling.
const wchar_t* const kUserAgent = L"Pelkora/" PELKORA_WIDE_VERSION;

HINTERNET open_session(DWORD access, const wchar_t* proxy) {
    HINTERNET session =
        WinHttpOpen(kUserAgent, access, proxy, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session) return nullptr;
    // The call keeps its own limits for the head and for silence; WinHTTP's
    // 30-second send and receive defaults would cut a quiet stream short.
    WinHttpSetTimeouts(session, 0, 60'000, 0, 0);
    // HTTP/2 where the server offers it; systems before it refuse the
    // option and keep HTTP/1.1.
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    (void)WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols,
                           sizeof protocols);
    return session;
}
// Whether the user's or the machine's settings name a proxy. Automatic
// detection and configuration scripts do not count: they mostly answer
// "direct", and a script looks names up itself.
bool proxy_named_in_settings() {
    bool named = false;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
        named = user.lpszProxy != nullptr && *user.lpszProxy != L'\0';
        for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
            if (text) GlobalFree(text);
    }
    WINHTTP_PROXY_INFO machine{};
    if (WinHttpGetDefaultProxyConfiguration(&machine)) {
        named = named || machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        for (LPWSTR text : {machine.lpszProxy, machine.lpszProxyBypass})
            if (text) GlobalFree(text);
    }
    return named;
}

// The host of an http or https URL; empty when it cannot be read.
std::wstring host_of(const std::string& url) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(),
                                           static_cast<int>(url.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()),
                        wide.data(), length);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return {};
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return {};
    return std::wstring(parts.lpszHostName, parts.dwHostNameLength);
}
}  // namespace

WinHttpTransport::WinHttpTransport() {
    // The automatic proxy (Windows 8.1 and later) follows the user's proxy
    // settings and scripts; older systems refuse it and get the default one.
    HINTERNET session = open_session(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME);
    if (!session) session = open_session(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME);
    open(session);
}

WinHttpTransport::WinHttpTransport(std::wstring_view named_proxy) {
    const std::wstring proxy(named_proxy);
    named_proxy_ = true;
    open(open_session(WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str()));
}

void WinHttpTransport::open(void* session) {
    // A request marked direct goes past every proxy: a session without one
    // is the one choice WinHTTP keeps to on every system (a request's own
    // proxy option is not, under Wine).
    HINTERNET direct =
        session ? open_session(WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME) : nullptr;
    if (!session || !direct) {
        open_error_ = winhttp_failure("WinHttpOpen", GetLastError()).message;
        if (session) WinHttpCloseHandle(static_cast<HINTERNET>(session));
        return;
    }
    session_ = session;
    direct_session_ = direct;
}

WinHttpTransport::~WinHttpTransport() {
    if (session_) WinHttpCloseHandle(static_cast<HINTERNET>(session_));
    if (direct_session_) WinHttpCloseHandle(static_cast<HINTERNET>(direct_session_));
}

std::unique_ptr<HttpExchange> WinHttpTransport::start(HttpRequest request) {
    if (!session_) return std::make_unique<WinHttpExchange>(open_error_);
    void* session = request.direct ? direct_session_ : session_;
    return std::make_unique<WinHttpExchange>(static_cast<HINTERNET>(session), std::move(request));
}

namespace {
// The lookup WinHTTP's own would repeat, its answer left in the system's
// cache. An address needs none (nor does the bracketed IPv6 form).
void look_up(const std::wstring& host) {
    ADDRINFOW numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(host.c_str(), nullptr, &numeric, &found) == 0) {
        FreeAddrInfoW(found);
        return;
    }
    if (host.front() == L'[') return;
    ADDRINFOW hints{};
    hints.ai_socktype = SOCK_STREAM;
    found = nullptr;
    if (GetAddrInfoW(host.c_str(), nullptr, &hints, &found) == 0) FreeAddrInfoW(found);
}
}  // namespace

void WinHttpTransport::warm(const std::string& url) {
    if (!session_ || named_proxy_) return;
    const std::wstring host = host_of(url);
    if (host.empty() || proxy_named_in_settings()) return;
    WSADATA winsock{};
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return;
    look_up(host);
    WSACleanup();
}

}  // namespace pelkora
