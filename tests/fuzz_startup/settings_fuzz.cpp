// The settings file and the sealed values in it, over arbitrary bytes. The first byte
// chooses what the rest is:
//   0: a settings file: every value reads without a fault, a value read as a number
//      is one that writes and reads back the same, and binary data read back whole;
//   1: a sealed value as stored: it is refused, never turned into some secret;
//   2: a secret: sealed and opened again it is the same secret;
//   3: bit flips of a sealed secret (the rest xored over it): opened, it is refused or
//      it is the secret itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvalink/platform/protected_data.h"
#include "corvalink/platform/settings_store.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

const corva::ProtectionScope& Scope()
{
    static const corva::ProtectionScope scope = [] {
        corva::ProtectionScope s;
        s.keyFolder = fuzzfiles::Folder() + "/key";
        s.userId = 1000;
        s.machineId = "fuzz-machine";
        return s;
    }();
    return scope;
}

const char* const kNames[] = {"intMainDialogWidth", "strLastFolder", "strPassword", "a", "General"};

void CheckSettingsFile(const uint8_t* data, size_t size)
{
    const std::string path = fuzzfiles::WriteFile("settings.conf", data, size);
    auto store = corva::SettingsStore::OpenFile(path);
    FUZZ_CHECK(store != nullptr);
    if (!store->IsOpen())
        return;
    for (const char* name : kNames) {
        const corva::SettingType type = store->Type(name);
        uint32_t dword = 0;
        std::string text;
        std::vector<uint8_t> bytes;
        const bool isDword = store->ReadDword(name, dword);
        const bool isText = store->ReadString(name, text);
        const bool isBinary = store->ReadBinary(name, bytes);
        FUZZ_CHECK(!(type == corva::SettingType::Missing && (isDword || isText || isBinary)));
        FUZZ_CHECK(!(isText && isBinary));
        FUZZ_CHECK(text.find('\0') == std::string::npos);
        // What was read writes and reads back the same.
        if (isDword) {
            FUZZ_CHECK(store->WriteDword(name, dword));
            uint32_t again = ~dword;
            FUZZ_CHECK(store->ReadDword(name, again) && again == dword);
        }
        if (isBinary) {
            FUZZ_CHECK(store->WriteBinary(name, bytes));
            std::vector<uint8_t> again;
            FUZZ_CHECK(store->ReadBinary(name, again) && again == bytes);
        }
    }
}

void CheckSealedValue(const uint8_t* data, size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::string> secret = corva::UnprotectSecret(value, Scope(), &error);
    FUZZ_CHECK(!secret);
    FUZZ_CHECK(!error.empty());
}

void CheckRoundTrip(const uint8_t* data, size_t size)
{
    const std::string secret(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<std::string> sealed = corva::ProtectSecret(secret, Scope(), &error);
    FUZZ_CHECK(sealed);
    const std::optional<std::string> opened = corva::UnprotectSecret(*sealed, Scope(), &error);
    FUZZ_CHECK(opened && *opened == secret);
}

void CheckFlips(const uint8_t* data, size_t size)
{
    static const std::string secret = "a saved device password";
    static const std::string sealed = [] {
        const std::optional<std::string> s = corva::ProtectSecret(secret, Scope());
        FUZZ_CHECK(s);
        return *s;
    }();
    std::string altered = sealed;
    for (size_t i = 0; i < size; ++i)
        altered[i % altered.size()] ^= static_cast<char>(data[i]);
    if (size > altered.size())
        altered.resize(altered.size() - size % altered.size());  // shortened too
    const std::optional<std::string> opened = corva::UnprotectSecret(altered, Scope());
    FUZZ_CHECK(!opened || *opened == secret);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 4) {
    case 0:
        CheckSettingsFile(data + 1, size - 1);
        break;
    case 1:
        CheckSealedValue(data + 1, size - 1);
        break;
    case 2:
        CheckRoundTrip(data + 1, size - 1);
        break;
    default:
        CheckFlips(data + 1, size - 1);
        break;
    }
    return 0;
}
