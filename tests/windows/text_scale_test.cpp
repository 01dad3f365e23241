// The system's text size as the registry holds it, in the test's throwaway
// Wine prefix, and the settings-change broadcast that says it changed.

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/windows/services/registry_text_scale.hpp"

namespace pelkora {
namespace {

void set_percent(DWORD percent) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAccessibilityKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, kTextScaleValue, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&percent), sizeof percent),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void remove_value() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kAccessibilityKey, kTextScaleValue);
}

class TextScaleTest : public ::testing::Test {
protected:
    void TearDown() override { remove_value(); }
};

TEST_F(TextScaleTest, ReadsThePercentageAndNothingWhereTheUserNeverSetIt) {
    RegistryTextScale scale;
    remove_value();
    EXPECT_EQ(scale.factor(), std::nullopt);
    set_percent(150);
    EXPECT_EQ(scale.factor(), 1.5);
    set_percent(225);  // the system's largest: the views clamp it
    EXPECT_EQ(scale.factor(), 2.25);

    // Another type under the name (a damaged value) reads as nothing.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAccessibilityKey, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const wchar_t text[] = L"150";
    RegSetValueExW(key, kTextScaleValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   sizeof text);
    RegCloseKey(key);
    EXPECT_EQ(scale.factor(), std::nullopt);
}

TEST_F(TextScaleTest, TheSettingsChangeBroadcastReachesTheWatcher) {
    RegistryTextScale scale;
    int heard = 0;
    std::optional<double> read;
    scale.watch([&] {
        ++heard;
        read = scale.factor();
    });
    ASSERT_NE(scale.window(), nullptr);
    set_percent(175);
    // As Windows sends it: to every top-level window.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"WindowMetrics"), SMTO_ABORTIFHUNG, 5000,
                        &result);
    EXPECT_GE(heard, 1);
    EXPECT_EQ(read, 1.75);
}

}  // namespace
}  // namespace pelkora
