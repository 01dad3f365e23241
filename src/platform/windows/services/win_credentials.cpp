/*
 * Keeps keys as generic credentials in the Windows Credential Manager, one for each target name.
 * The public methods only choose the target, either the fixed one or a name built from a server's
 * address, and three helpers do the reading, writing and deleting. A key is stored as its raw
 * bytes without a terminator, the blob size giving its length. A reader gets nullopt for absence
 * and failure alike, while writing and removing report the system's message.
 */
#include "platform/windows/services/win_credentials.hpp"

#include <windows.h>

#include <wincred.h>

#include <string_view>

#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

// Wide copies of the two names, which are plain ASCII.
constexpr wchar_t kTarget[] = L"Pelkora/gemini-api-key";
constexpr wchar_t kUser[] = L"Pelkora";
// Checks length, not spelling: both forms of the target must have 22 characters.
static_assert(std::wstring_view(kTarget).size() == CREDENTIAL_TARGET.size());
static_assert(std::wstring_view(kUser).size() == CREDENTIAL_USER.size());

void wipe(std::string& text) {
    // Unlike a plain memset before a buffer is freed, this call is not optimised away.
    if (!text.empty()) SecureZeroMemory(text.data(), text.size());
}

std::wstring server_target(std::string_view address) {
    return win::widen(std::string(SERVER_KEY_TARGET_PREFIX) + std::string(address));
}

std::optional<std::string> read_key(const wchar_t* target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
    std::string key;
    if (credential->CredentialBlob != nullptr && credential->CredentialBlobSize > 0) {
        key.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                   credential->CredentialBlobSize);
        // The store's copy is ours to release; it goes without the key.
        SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    }
    CredFree(credential);
    // The store holds arbitrary bytes and the user's other programs can write this target too, so
    // a blob in another encoding counts as no key.
    if (!is_valid_utf8(key)) {
        wipe(key);
        return std::nullopt;
    }
    return key;
}

Result<void> write_key(const wchar_t* target, std::string_view key) {
    // What the store itself answers for a blob too large, without a call.
    if (key.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
        return fail(system_message(ERROR_INVALID_PARAMETER));
    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target);
    credential.Comment = nullptr;
    // The store only reads the blob: it points at the caller's key, uncopied.
    credential.CredentialBlobSize = static_cast<DWORD>(key.size());
    credential.CredentialBlob =
        key.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(key.data()));
    // Outlives the sign-in session, but stays on this computer instead of roaming.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = const_cast<wchar_t*>(kUser);
    // Replaces a credential already stored under the same target.
    if (!CredWriteW(&credential, 0)) return fail(system_message(GetLastError()));
    return {};
}

Result<void> remove_key(const wchar_t* target) {
    // Removing an absent key is a failure here, with the system's "not found" message.
    if (!CredDeleteW(target, CRED_TYPE_GENERIC, 0)) return fail(system_message(GetLastError()));
    return {};
}

}  // namespace

std::optional<std::string> WinCredentials::read_api_key() {
    return read_key(kTarget);
}
Result<void> WinCredentials::write_api_key(std::string_view key) {
    return write_key(kTarget, key);
}
Result<void> WinCredentials::remove_api_key() {
    return remove_key(kTarget);
}

std::optional<std::string> WinCredentials::read_server_key(std::string_view address) {
    // The temporary string lives until the call returns, so the pointer stays valid throughout.
    return read_key(server_target(address).c_str());
}
Result<void> WinCredentials::write_server_key(std::string_view address, std::string_view key) {
    return write_key(server_target(address).c_str(), key);
}
Result<void> WinCredentials::remove_server_key(std::string_view address) {
    return remove_key(server_target(address).c_str());
}

}  // namespace pelkora
