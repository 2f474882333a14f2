// wfdrv_i.dll as the CAD host sees it: the library loads, exports PLADI
// undecorated, imports only Windows system DLLs, carries its version
// resource and none of the host programs' dialog scripts, and answers the
// host's opening requests through the descriptor.
//
// This program never links the driver: everything goes through the DLL
// beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "host/driver_binding.h"
#include "host/host_emulator.h"

namespace {

constexpr const char* DRIVER_DLL = "wfdrv_i.dll";
constexpr int DESCRIPTOR_BYTES = 504;
constexpr int DESCRIPTOR_HANDLE_REQUEST = 410;
constexpr int DESCRIPTOR_HANDLE_PLOT = 414;

HMODULE DriverModule()
{
    return LoadLibraryA(DRIVER_DLL);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The DLL names in the import directory of a loaded module.
std::vector<std::string> ImportedDlls(HMODULE module)
{
    std::vector<std::string> names;
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return names;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return names;
    const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; desc->Name != 0; ++desc)
        names.emplace_back(reinterpret_cast<const char*>(base + desc->Name));
    return names;
}

// A string value of the version resource, by name; empty when absent.
std::string VersionString(const std::vector<uint8_t>& info, const char* name)
{
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return {};
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s",
                  translations[0].language, translations[0].codePage, name);
    char* value = nullptr;
    if (!VerQueryValueA(info.data(), path, reinterpret_cast<void**>(&value), &size) || size == 0)
        return {};
    return std::string(value);
}

// The DLL's state lives as long as the process, so every test begins as
// the host begins a session: PLADI, code 50 and an accepted code 49, which
// loads the messages and clears the error latch.
class DriverDllSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostInit(host);
        ASSERT_TRUE(HostLoadDriver(host, LoadDriverEntry(nullptr))) << "PLADI of " << DRIVER_DLL;
        std::vector<uint8_t> load = MakeRequest(50);
        CallRequest(host, load);
        EXPECT_EQ(GetI16(load.data(), 0), 50) << "request 50 leaves the code word";
        Check(1, 2);
        ASSERT_EQ(GetI16(check.data(), 10), 0) << "request 49: host accepted";
        host.messages.clear();
    }

    // Request 49 with host word 4 and version byte 7.
    void Check(int hostWord, int version)
    {
        check = MakeRequest(49);
        PutI16(check.data(), 4, hostWord);
        PutU8(check.data(), 7, static_cast<uint8_t>(version));
        CallRequest(host, check);
    }

    HostEmulator host;
    std::vector<uint8_t> check;
};

}  // namespace

TEST(DriverDll, ExportsPladiUndecorated)
{
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr) << DRIVER_DLL << " beside the test program";
    EXPECT_NE(GetProcAddress(module, "PLADI"), nullptr) << "PLADI";
    // Neither the cdecl nor the stdcall decoration may leak into the name.
    EXPECT_EQ(GetProcAddress(module, "_PLADI"), nullptr) << "_PLADI";
    EXPECT_EQ(GetProcAddress(module, "PLADI@8"), nullptr) << "PLADI@8";
    EXPECT_EQ(GetProcAddress(module, "_PLADI@8"), nullptr) << "_PLADI@8";
}

TEST(DriverDll, ExportsNothingButPladi)
{
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u) << "export directory";
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    ASSERT_EQ(exports->NumberOfNames, 1u) << "named exports";
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + nameRvas[0]), "PLADI");
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "wfdrv_i.dll") << "library name";
}

TEST(DriverDll, ImportsOnlySystemDlls)
{
    // The mingw runtime (libgcc, libstdc++, winpthread) is linked in; a CAD
    // host's folder holds none of those DLLs.
    const std::vector<std::string> allowed = {
        "kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "comctl32.dll",
        "advapi32.dll",
    };
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    const std::vector<std::string> imports = ImportedDlls(module);
    EXPECT_FALSE(imports.empty()) << "import directory";
    for (const std::string& name : imports) {
        const bool ok = std::find(allowed.begin(), allowed.end(), Lower(name)) != allowed.end();
        EXPECT_TRUE(ok) << "unexpected import " << name;
    }
}

TEST(DriverDll, CarriesVersionResource)
{
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u) << "version resource of " << path;
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 3)) << "file version 3.0";
    EXPECT_EQ(fixed->dwFileVersionLS, 0u) << "file version .0.0";
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL)) << "file type";

    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"FileDescription", "Tarvo 9150/9130 Wide Format plotter driver"},
        {"FileVersion", "3.0.0"},
        {"OriginalFilename", "wfdrv_i.dll"},
        {"InternalName", "wfdrv_i"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionString(info, c.name), c.value) << c.name;
}

// The bytes of the sections a module's code and data live in, read from its
// file, each preceded by a zero byte; the debug sections (whose names, "/N",
// point into the symbol string table) are left out: they name variables,
// not texts of the program.
std::string LoadedSectionBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sections;
    if (file.size() < sizeof(IMAGE_DOS_HEADER))
        return sections;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || file.size() < dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32))
        return sections;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + dos->e_lfanew);
    const size_t table = dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                         nt->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const size_t at = table + i * sizeof(IMAGE_SECTION_HEADER);
        if (at + sizeof(IMAGE_SECTION_HEADER) > file.size())
            break;
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(file.data() + at);
        if (section->Name[0] == '/' || section->PointerToRawData >= file.size())
            continue;
        const size_t size = std::min<size_t>(section->SizeOfRawData, file.size() - section->PointerToRawData);
        sections += '\0';
        sections.append(file, section->PointerToRawData, size);
    }
    return sections;
}

TEST(DriverDll, CarriesNoDialogScriptMachinery)
{
    // The dialog scripts and their headless runner belong to the host
    // programs: none of their words or messages may be in the library.
    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
    const std::string bytes = LoadedSectionBytes(path);
    ASSERT_GT(bytes.size(), 100000u) << path;
    // What the library must hold, found where the scan looks: the resource
    // name it passes for plot command 46's dialog, and a message.
    const std::string present[] = {std::string("drivercfg2_ita\0", 15), "errore durante l'uscita"};
    for (const std::string& text : present)
        EXPECT_NE(bytes.find(text), std::string::npos) << "the scan misses \"" << text.c_str() << "\"";
    // The step words, each a text of its own, and texts of the reader and
    // the runner.
    const char* steps[] = {"type", "paste", "focus", "select", "click", "open",
                           "scroll", "drag", "answer", "cancel", "dialog"};
    for (const char* word : steps)
        EXPECT_EQ(bytes.find(std::string(1, '\0') + word + std::string(1, '\0')), std::string::npos)
            << "step word \"" << word << "\"";
    const char* texts[] = {
        "unknown step",
        "a step before the first dialog line",
        "expected detailcfg2_ita or drivercfg2_ita",
        "bad escape",
        "has no control",
        "is disabled",
        "opened no dialog",
        "cannot be grabbed",
        "no message box is open",
        "answers its own notifications forever",
        "message box \"",
        "--label",
    };
    for (const char* text : texts)
        EXPECT_EQ(bytes.find(text), std::string::npos) << "\"" << text << "\"";
}

TEST(DriverDll, LoadDriverEntryFailsCleanly)
{
    EXPECT_EQ(LoadDriverEntry("no_such_driver_dll.dll"), nullptr) << "missing library";
    // A library without the export: a system DLL.
    EXPECT_EQ(LoadDriverEntry("version.dll"), nullptr) << "library without PLADI";
}

TEST_F(DriverDllSession, DescriptorEntriesLieInTheDll)
{
    const uint8_t* descriptor = host.descriptor;
    ASSERT_NE(descriptor, nullptr);

    HMODULE module = DriverModule();
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* name;
        const void* address;
    };
    const Case cases[] = {
        {"descriptor", descriptor},
        {"HandleRequest", GetPtr(descriptor, DESCRIPTOR_HANDLE_REQUEST)},
        {"HandlePlotCommand", GetPtr(descriptor, DESCRIPTOR_HANDLE_PLOT)},
    };
    for (const Case& c : cases) {
        HMODULE owner = nullptr;
        ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       static_cast<LPCSTR>(c.address), &owner))
            << c.name;
        EXPECT_EQ(owner, module) << c.name << " belongs to " << DRIVER_DLL;
    }
    const char name[] = "Tarvo 9150/9130 Wide Format [Ver. 3.0.0] ADI 4.3 ";
    EXPECT_EQ(std::memcmp(descriptor, name, sizeof name), 0) << "driver name with its terminator";
    EXPECT_EQ(descriptor[DESCRIPTOR_BYTES - 1], 0) << "last byte of the descriptor";
}

TEST_F(DriverDllSession, ModelNameThroughTheDll)
{
    // Request 20: the model name comes back through the DLL's HandleRequest.
    std::vector<uint8_t> model = MakeRequest(20);
    EXPECT_EQ(CallRequest(host, model), 0) << "request 20";
    EXPECT_EQ(GetI16(model.data(), 2), 40) << "request 20 reply length";
    EXPECT_STREQ(reinterpret_cast<const char*>(model.data() + 8), "9150/9130 Wide Format") << "model name";
    EXPECT_TRUE(host.unexpectedCalls.empty()) << "calls to unused host slots";
}

TEST_F(DriverDllSession, RefusedHostMessageCrossesInCp1252)
{
    // A host that is not the CAD program: slot 0's text, with its "\xE8"
    // (e grave) as one byte, reaches the host's message service.
    Check(0, 2);
    EXPECT_EQ(GetI16(check.data(), 10), -3) << "request 49: word 10 of a refused host";
    ASSERT_EQ(host.messages.size(), 1u) << "messages shown";
    EXPECT_EQ(host.messages.back(),
              "\nSi \xE8 cercato di richiamare un disegno da un'applicazione diversa da AutoCAD.\n");

    // The latch now refuses request 40; the next accepted code 49 clears it.
    std::vector<uint8_t> options = MakeRequest(40);
    EXPECT_EQ(CallRequest(host, options), -1) << "request 40 while the latch is set";
    Check(1, 2);
    options = MakeRequest(40);
    EXPECT_EQ(CallRequest(host, options), 0) << "request 40 after the latch is cleared";
}
