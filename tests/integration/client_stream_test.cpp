// The streaming call's suite over libcurl.

#include "gemini/curl/curl_transport.hpp"

namespace pelkora {
using TransportUnderTest = CurlTransport;
}  // namespace pelkora

#include "integration/client_stream_suite.hpp"
