// The key in the Credential Manager of the test's throwaway Wine prefix.

#include <windows.h>
#include <gtest/gtest.h>

#include <wincred.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/messages.hpp"
#include "platform/windows/services/win_credentials.hpp"

namespace pelkora {
namespace {

// Must equal the name the class stores the key under, since stored() looks the record up without
// going through the class.
constexpr wchar_t kTarget[] = L"Pelkora/gemini-api-key";

// The stored record as the Credential Manager hands it out.
struct Stored {
    DWORD type = 0;
    DWORD persist = 0;
    DWORD flags = 0;
    DWORD attributes = 0;
    std::wstring user;
    bool has_comment = false;
    bool has_alias = false;
    std::string blob;
};

// Reads the record with CredReadW itself, so the tests can check fields the class does not return.
// Any failed read gives nullopt. Everything is copied out before CredFree, which releases the
// strings and the blob along with the record.
std::optional<Stored> stored() {
    PCREDENTIALW c = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    Stored s;
    s.type = c->Type;
    s.persist = c->Persist;
    s.flags = c->Flags;
    s.attributes = c->AttributeCount;
    // A record may come without a user name, and a wstring cannot be built from a null pointer.
    s.user = c->UserName != nullptr ? c->UserName : L"";
    s.has_comment = c->Comment != nullptr && c->Comment[0] != L'\0';
    s.has_alias = c->TargetAlias != nullptr && c->TargetAlias[0] != L'\0';
    // The blob carries a length and no terminator, so it is copied by size.
    s.blob.assign(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize);
    CredFree(c);
    return s;
}

class CredentialsTest : public ::testing::Test {
protected:
    // The result is dropped because removing an absent key is an error, and usually there is none
    // to remove.
    void SetUp() override { (void)store.remove_api_key(); }
    void TearDown() override { (void)store.remove_api_key(); }
    WinCredentials store;
};

TEST_F(CredentialsTest, ServerKeysAreOneRecordPerAddressBesideTheGeminiKey) {
    const std::string local = "http://localhost:11434/v1";
    const std::string hosted = "https://api.example.com/v1";
    ASSERT_TRUE(store.write_server_key(local, "sk-local"));
    ASSERT_TRUE(store.write_server_key(hosted, "sk-hosted"));
    EXPECT_EQ(store.read_server_key(local), "sk-local");
    EXPECT_EQ(store.read_server_key(hosted), "sk-hosted");
    EXPECT_EQ(store.read_api_key(), std::nullopt);
    // Server keys have target names of their own, so writing them must not create the Gemini
    // record.
    EXPECT_FALSE(stored().has_value());

    PCREDENTIALW c = nullptr;
    // The target name is a fixed prefix followed by the address as given, which is what keeps the
    // two servers' records apart.
    ASSERT_TRUE(
        CredReadW(L"Pelkora/server-key/http://localhost:11434/v1", CRED_TYPE_GENERIC, 0, &c));
    CredFree(c);

    ASSERT_TRUE(store.remove_server_key(local));
    EXPECT_EQ(store.read_server_key(local), std::nullopt);
    EXPECT_FALSE(store.remove_server_key(local));
    // The fixture clears just the Gemini key, so this test has to remove its server keys itself.
    ASSERT_TRUE(store.remove_server_key(hosted));
}

TEST_F(CredentialsTest, RoundTripKeepsTheKeyExactlyAndWritesTheRecordAsDescribed) {
    // No trimming, non-ASCII kept as UTF-8, empty still a key; each write
    // replaces the one record.
    const std::vector<std::string> keys = {
        "AIzaSy-first-key-0123456789",
        " second ključas\n",
        "",
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(store.write_api_key(key).ok());
        // For the empty key this expects a present, empty string; nullopt would mean that no key
        // is stored.
        EXPECT_EQ(store.read_api_key(), key);
        const auto s = stored();
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
        EXPECT_EQ(s->persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
        EXPECT_EQ(s->flags, 0u);
        EXPECT_EQ(s->attributes, 0u);
        EXPECT_EQ(s->user, L"Pelkora");
        EXPECT_FALSE(s->has_comment);
        EXPECT_FALSE(s->has_alias);
        EXPECT_EQ(s->blob, key) << "the blob is the key's UTF-8 bytes, no terminator";
    }
}

TEST_F(CredentialsTest, NotFoundReadsAsNoKeyAndRemovingAgainIsTheSystemsError) {
    ASSERT_TRUE(store.write_api_key("AIzaSy-to-be-removed-0123").ok());
    ASSERT_TRUE(store.remove_api_key().ok());
    EXPECT_EQ(store.read_api_key(), std::nullopt);
    EXPECT_FALSE(stored().has_value());

    auto again = store.remove_api_key();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, system_message(ERROR_NOT_FOUND));
    // Guards the comparison above: if system_message() fell back to the unknown-error text, both
    // sides could still agree.
    EXPECT_NE(again.error().message, unknown_error_text(ERROR_NOT_FOUND))
        << "the system has a text for this code";
}

TEST_F(CredentialsTest, ABlobThatIsNotUtf8ReadsAsNoKey) {
    // Written by some other program under our name.
    BYTE bytes[] = {'k', 'e', 'y', 0xC3, 0x28};
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    // The field is a non-const pointer, hence the cast.
    c.TargetName = const_cast<wchar_t*>(kTarget);
    c.CredentialBlob = bytes;
    c.CredentialBlobSize = sizeof bytes;
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&c, 0));
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and no continuation byte, so
    // the blob cannot be decoded.
    EXPECT_EQ(store.read_api_key(), std::nullopt);
}

TEST_F(CredentialsTest, AKeyTooLargeForTheStoreFailsWithATextAndKeepsTheOldOne) {
    ASSERT_TRUE(store.write_api_key("AIzaSy-the-old-key-0123").ok());
    // One byte over the limit is the smallest key the store must refuse.
    auto written = store.write_api_key(std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'k'));
    ASSERT_FALSE(written.ok());
    EXPECT_FALSE(written.error().message.empty());
    // The failed write must leave the earlier record as it was, not remove it first.
    EXPECT_EQ(store.read_api_key(), "AIzaSy-the-old-key-0123");
}

}  // namespace
}  // namespace pelkora
