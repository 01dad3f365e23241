// The streaming call's suite over WinHTTP: the cases the Linux build runs over libcurl.

#include "gemini/winhttp/winhttp_transport.hpp"

namespace pelkora {
using TransportUnderTest = WinHttpTransport;
}  // namespace pelkora

#include "integration/client_stream_suite.hpp"
