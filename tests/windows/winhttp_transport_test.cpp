// The transport suite over WinHTTP, and what only WinHTTP refuses or sends.

#include "gemini/winhttp/winhttp_transport.hpp"

#include <gmock/gmock.h>

namespace pelkora {

using TransportUnderTest = WinHttpTransport;

struct TransportFacts {
    // Wine answers an unasked interim "100 Continue" with an invalid-response
    // error (Windows skips it).
    static constexpr bool takes_unasked_interim_head = false;
    // Wine's WinHTTP completes a read that ends an HTTP chunk only once the
    // next chunk's size line has come, so there a piece arrives one chunk late.
    static constexpr bool hands_out_chunked_pieces_at_once = false;
    static constexpr bool cancel_ends_the_exchange = true;
    static constexpr std::size_t largest_piece = WinHttpTransport::chunk_limit;
};

}  // namespace pelkora

#include "integration/transport_suite.hpp"

namespace pelkora {
namespace {

TEST_F(TransportTest, WhatWinHttpCannotCarryIsRefusedToo) {
    expect_refused({
        get(url + std::string(1, '\0') + "hidden"),
        HttpRequest{"GET", url, {{"x-a", "ą"}}, {}},  // WinHTTP headers are ASCII
    });
}

TEST_F(TransportTest, NamesPelkoraAsTheUserAgent) {
    server.push(body_response(200, "ok"));
    auto exchange = transport.start(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
    EXPECT_EQ(read_body(*exchange).bytes, "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0].header("user-agent").value_or(""), ::testing::StartsWith("Pelkora/"));
}

}  // namespace
}  // namespace pelkora
