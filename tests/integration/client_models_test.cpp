// The model list's suite over libcurl.

#include "gemini/curl/curl_transport.hpp"

namespace pelkora {
using TransportUnderTest = CurlTransport;
}  // namespace pelkora

#include "integration/client_models_suite.hpp"
