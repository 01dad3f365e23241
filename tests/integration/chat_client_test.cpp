// The chat-completions client's suite over libcurl.

#include "gemini/curl/curl_transport.hpp"

namespace pelkora {
using TransportUnderTest = CurlTransport;
}  // namespace pelkora

#include "integration/chat_client_suite.hpp"
