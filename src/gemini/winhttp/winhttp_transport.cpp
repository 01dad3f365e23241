#include "gemini/winhttp/winhttp_transport.hpp"

#include <windows.h>
#include <winhttp.h>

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
}  // namespace

WinHttpTransport::WinHttpTransport() {
    // The automatic proxy (Windows 8.1 and later) follows the user's proxy
    // settings and scripts; older systems refuse it and get the default one.
    HINTERNET session =
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session) {
        session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (!session) {
        open_error_ = winhttp_failure("WinHttpOpen", GetLastError()).message;
        return;
    }
    // The call keeps its own limits for the head and for silence; WinHTTP's
    // 30-second send and receive defaults would cut a quiet stream short.
    WinHttpSetTimeouts(session, 0, 60'000, 0, 0);
    // HTTP/2 where the server offers it; systems before it refuse the
    // option and keep HTTP/1.1.
    DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
    (void)WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols,
                           sizeof protocols);
    session_ = session;
}

WinHttpTransport::~WinHttpTransport() {
    if (session_) WinHttpCloseHandle(static_cast<HINTERNET>(session_));
}

std::unique_ptr<HttpExchange> WinHttpTransport::start(HttpRequest request) {
    if (!session_) return std::make_unique<WinHttpExchange>(open_error_);
    return std::make_unique<WinHttpExchange>(static_cast<HINTERNET>(session_), std::move(request));
}

}  // namespace pelkora
