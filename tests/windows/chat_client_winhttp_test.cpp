// The chat-completions client's suite over WinHTTP: the cases the Linux build runs over libcurl.

#include "gemini/winhttp/winhttp_transport.hpp"

namespace pelkora {
using TransportUnderTest = WinHttpTransport;
}  // namespace pelkora

#include "integration/chat_client_suite.hpp"
