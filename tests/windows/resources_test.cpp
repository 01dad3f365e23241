// The built pelkora.exe as Windows sees it before running it: its manifest,
// icon and version information, and imports that every Windows 10 has.

#include <windows.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelkora {
namespace {

class Image {
public:
    Image() {
        module_ = LoadLibraryExW(L"" PELKORA_EXE_PATH, nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    ~Image() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    // The mapped image itself: the handle's low bits mark it as a data file.
    const unsigned char* base() const {
        return reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(module_) &
                                                      ~ULONG_PTR{3});
    }

private:
    HMODULE module_ = nullptr;
};

std::string resource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    const void* data = LockResource(LoadResource(module, found));
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

TEST(Resources, TheManifestAsksForTheModernSystem) {
    Image image;
    ASSERT_NE(image.get(), nullptr);
    const std::string manifest = resource(image.get(), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* wanted : {
             "PerMonitorV2",     // sharp at every monitor's scale
             "<activeCodePage",  // UTF-8 for the narrow calls
             "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0",  // today's controls
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",                 // Windows 10 and 11
             "asInvoker",                                              // never an elevation prompt
         })
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
}

TEST(Resources, TheIconComesAtEverySizeTheShellAsksFor) {
    Image image;
    ASSERT_NE(image.get(), nullptr);
    // The group lists its images: width, height, ..., at 14 bytes each after a 6-byte header.
    const std::string group = resource(image.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const unsigned count =
        static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned width = static_cast<unsigned char>(group[6 + 14 * i]);
        sizes.insert(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(Resources, TheVersionIsTheProgramsOwn) {
    const DWORD size = GetFileVersionInfoSizeW(L"" PELKORA_EXE_PATH, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(L"" PELKORA_EXE_PATH, 0, size, info.data()));
    for (const auto& [name, wanted] : {std::pair{L"ProductVersion", L"" PELKORA_VERSION},
                                       std::pair{L"ProductName", L"Pelkora"}}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\042704B0\\") + name;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), wanted);
    }
}

// Each import is resolved at load time: one the system lacks stops the
// program before it runs. The DPI awareness call came with Windows 10 1703.
TEST(Resources, NothingNewerThanWindows10_1607IsImported) {
    Image image;
    ASSERT_NE(image.get(), nullptr);
    const unsigned char* base = image.base();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    std::set<std::string> imported;
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        const DWORD thunks =
            entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
        for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + thunks);
             thunk->u1.AddressOfData; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) continue;
            const auto* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            imported.insert(reinterpret_cast<const char*>(name->Name));
        }
    }
    EXPECT_TRUE(imported.count("GetDpiForWindow")) << "the import table was read";
    for (const char* newer : {"SetProcessDpiAwarenessContext", "GetDpiFromDpiAwarenessContext",
                              "GetSystemDpiForProcess"})
        EXPECT_FALSE(imported.count(newer)) << newer;
}

}  // namespace
}  // namespace pelkora
