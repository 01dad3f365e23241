// The key in a real Secret Service: the throwaway gnome-keyring that
// scripts/lib/keyring-session starts. Skipped anywhere else.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fakes/throwaway_keyring.hpp"
#include "platform/linux/services/secret_store.hpp"

namespace pelkora {
namespace {

using test::ThrowawayKeyring;

// The items that carry our two attributes, unlocked and locked.
struct Found {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};

// Asks the service directly over the bus instead of through the store, so a test can count what
// was really saved. A failed call gives two empty lists, the same as no match.
Found search_items(const ThrowawayKeyring& keyring) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "target", "Pelkora/gemini-api-key");
    g_variant_builder_add(&attributes, "{ss}", "user", "Pelkora");
    // Building the tuple consumes the attribute builder, so it needs no clearing afterwards.
    auto reply =
        test::bus_call(keyring.bus(), test::kSecrets, test::kServicePath, test::kServiceIface,
                       "SearchItems", g_variant_new("(a{ss})", &attributes));
    Found found;
    if (!reply) return found;
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    // The two iterators are allocated here and must be freed below. The paths read through "&o"
    // are borrowed from the reply, so they are copied into the vectors before the reply is
    // released.
    g_variant_get(*reply, "(aoao)", &unlocked, &locked);
    const gchar* path = nullptr;
    while (g_variant_iter_next(unlocked, "&o", &path)) found.unlocked.emplace_back(path);
    while (g_variant_iter_next(locked, "&o", &path)) found.locked.emplace_back(path);
    g_variant_iter_free(unlocked);
    g_variant_iter_free(locked);
    g_variant_unref(*reply);
    return found;
}

std::string item_label(const ThrowawayKeyring& keyring, const std::string& item) {
    auto reply = test::bus_call(keyring.bus(), test::kSecrets, item.c_str(),
                                "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Label"));
    // The placeholder makes a failed call show up as a readable mismatch in the label check.
    if (!reply) return "<no label>";
    GVariant* value = nullptr;
    // Properties.Get wraps its result in a variant; unpacking it yields a new reference, released
    // separately from the reply.
    g_variant_get(*reply, "(v)", &value);
    std::string label = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(*reply);
    return label;
}

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here stops the test body but not TearDown, which therefore repeats this check.
        if (!keyring.why_not().empty()) GTEST_SKIP() << keyring.why_not();
        // Remembered before a test can move the default alias, so that TearDown can put it back.
        default_collection = keyring.default_collection();
        (void)store.remove_api_key();
    }
    void TearDown() override {
        if (!keyring.why_not().empty()) return;
        // Whatever a test did to the keyring, the next one finds it as it was.
        keyring.set_default_alias(default_collection);
        // Deleted after the alias has moved back, so the key removal that follows works on the
        // original default collection.
        if (!scratch.empty()) keyring.delete_collection(scratch);
        (void)store.remove_api_key();
    }

    // Declared before the store, so it is constructed first and destroyed last.
    ThrowawayKeyring keyring;
    SecretServiceStore store;
    std::string default_collection;
    // Stays empty unless a test creates its own collection, which TearDown then deletes.
    std::string scratch;
};

TEST_F(SecretStoreTest, ServerKeysAreOneItemPerAddressBesideTheGeminiKey) {
    const std::string local = "http://localhost:11434/v1";
    const std::string hosted = "https://api.example.com/v1";
    ASSERT_TRUE(store.write_api_key("AIzaGeminiKey-0123456789"));
    ASSERT_TRUE(store.write_server_key(local, "sk-local"));
    ASSERT_TRUE(store.write_server_key(hosted, "sk-hosted"));
    EXPECT_EQ(store.read_server_key(local), "sk-local");
    EXPECT_EQ(store.read_server_key(hosted), "sk-hosted");
    // Same host but another port: 8080 was never written, so the key for 11434 must not answer.
    EXPECT_EQ(store.read_server_key("http://localhost:8080/v1"), std::nullopt);

    ASSERT_TRUE(store.remove_server_key(local));
    EXPECT_EQ(store.read_server_key(local), std::nullopt);
    EXPECT_FALSE(store.remove_server_key(local));
    EXPECT_EQ(store.read_server_key(hosted), "sk-hosted");
    // Only the Gemini key answers the Gemini search.
    EXPECT_EQ(store.read_api_key(), "AIzaGeminiKey-0123456789");
    // Two keys are still stored here, Gemini's and the hosted server's, yet the search by Gemini's
    // attributes must match one.
    EXPECT_EQ(search_items(keyring).unlocked.size(), 1u);
    // TearDown removes just the Gemini key, so this one has to go here.
    ASSERT_TRUE(store.remove_server_key(hosted));
}

TEST_F(SecretStoreTest, WriteReadReplaceRemove) {
    EXPECT_EQ(store.read_api_key(), std::nullopt);

    ASSERT_TRUE(store.write_api_key("AIzaSy-first-key-0123").ok());
    EXPECT_EQ(store.read_api_key(), "AIzaSy-first-key-0123");

    // Stored exactly as given: no trimming, non-ASCII kept.
    ASSERT_TRUE(store.write_api_key(" second ključas\n").ok());
    EXPECT_EQ(store.read_api_key(), " second ključas\n");

    // Writing replaced the item: one item, in the default collection, labelled.
    const Found found = search_items(keyring);
    // Must be fatal: the lines below index the first element.
    ASSERT_EQ(found.unlocked.size(), 1u);
    EXPECT_TRUE(found.locked.empty());
    // A match at position 0 means the item's path starts with the collection's. The added slash
    // keeps a collection whose name merely begins the same from passing.
    EXPECT_EQ(found.unlocked[0].rfind(default_collection + "/", 0), 0u) << found.unlocked[0];
    EXPECT_EQ(item_label(keyring, found.unlocked[0]), "Pelkora");

    ASSERT_TRUE(store.remove_api_key().ok());
    EXPECT_EQ(store.read_api_key(), std::nullopt);
    EXPECT_TRUE(search_items(keyring).unlocked.empty());

    auto again = store.remove_api_key();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, KEYRING_NOT_FOUND_TEXT);
}

TEST_F(SecretStoreTest, AnEmptyKeyIsStillAKey) {
    ASSERT_TRUE(store.write_api_key("").ok());
    // An empty string is a present value, distinct from the nullopt that stands for no key.
    EXPECT_EQ(store.read_api_key(), "");
}

TEST_F(SecretStoreTest, LockedKeyringReadsAsNoKeyButIsNamedOnWriteAndRemove) {
    std::string why;
    // Kept in the fixture at once, so TearDown deletes the collection even if a later assertion
    // ends the test.
    scratch = keyring.create_collection("pelkora-test-locked", &why);
    if (scratch.empty()) GTEST_SKIP() << "cannot create a collection without a prompter: " << why;
    ASSERT_TRUE(keyring.set_default_alias(scratch));
    // The write has to come before the lock, so that the locked collection holds a key to be
    // found.
    ASSERT_TRUE(store.write_api_key("AIzaSy-locked-away-0123").ok());
    ASSERT_TRUE(keyring.lock(scratch));

    // Reading gives the same nullopt as a missing key; the lock is reported through the errors of
    // remove and write below.
    EXPECT_EQ(store.read_api_key(), std::nullopt);

    auto removed = store.remove_api_key();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message, KEYRING_LOCKED_TEXT);

    auto written = store.write_api_key("AIzaSy-another-key-0123");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, KEYRING_LOCKED_TEXT);
}

TEST_F(SecretStoreTest, MissingDefaultCollectionIsNamedNotTakenForNoKey) {
    // In the Secret Service, the path "/" stands for no object, so this clears the default alias;
    // TearDown restores it.
    ASSERT_TRUE(keyring.set_default_alias("/"));

    auto written = store.write_api_key("AIzaSy-nowhere-to-go-0123");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, KEYRING_NO_COLLECTION_TEXT);

    // Nothing was stored, yet the error must name the missing collection and not a missing key.
    auto removed = store.remove_api_key();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message, KEYRING_NO_COLLECTION_TEXT);
    EXPECT_EQ(store.read_api_key(), std::nullopt);
}

}  // namespace
}  // namespace pelkora
