#include <cstdlib>

#include "gemini/client.hpp"

namespace pelkora {

std::string api_base() {
#ifdef PELKORA_TEST_ENDPOINT
    // Test builds only: lets the tests aim the program at a local stand-in.
    if (const char* base = std::getenv("PELKORA_API_BASE"); base && *base) return base;
#endif
    return std::string(API_BASE);
}

}  // namespace pelkora
