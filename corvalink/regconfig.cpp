#include "corvalink/regconfig.h"

#include "corvalink/platform/protected_data.h"
#include "corvalink/platform/settings_store.h"

#include <openssl/crypto.h>

#include <optional>
#include <vector>

CRegConfig::CRegConfig() = default;

CRegConfig::CRegConfig(std::string keyPath) : m_keyPath(std::move(keyPath)) {}

CRegConfig::~CRegConfig()
{
    CloseKey();
}

bool CRegConfig::OpenKey()
{
    if (m_key)
        return false;  // a load or save is already running
    auto key = std::make_unique<corva::SettingsStore>(m_keyPath);
    if (!key->IsOpen())
        return false;
    m_key = std::move(key);
    return true;
}

void CRegConfig::CloseKey()
{
    m_key.reset();
}

bool CRegConfig::Load()
{
    // The settings object may save its secrets while static objects are destroyed:
    // initialising the crypto library now puts its exit-time clean-up after that.
    corva::PrepareProtectedData();
    if (!OpenKey())
        return false;
    Exchange(false);
    CloseKey();
    return true;
}

bool CRegConfig::Save()
{
    corva::PrepareProtectedData();
    if (!OpenKey())
        return false;
    Exchange(true);
    const bool written = m_key->Flush();
    CloseKey();
    return written;
}

bool CRegConfig::ExchangeDword(bool save, const char* name, uint32_t* value)
{
    if (!m_key || !name || !value)
        return false;
    if (save)
        return m_key->WriteDword(name, *value);
    return m_key->ReadDword(name, *value);
}

bool CRegConfig::ExchangeDword(bool save, const char* name, int32_t* value)
{
    if (!value)
        return false;
    uint32_t bits = static_cast<uint32_t>(*value);
    if (!ExchangeDword(save, name, &bits))
        return false;
    *value = static_cast<int32_t>(bits);
    return true;
}

bool CRegConfig::ExchangeString(bool save, const char* name, std::string& value)
{
    if (!m_key || !name)
        return false;
    if (save)
        return m_key->WriteString(name, value);
    return m_key->ReadString(name, value);
}

namespace {

void Wipe(std::string& s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

}  // namespace

CRegConfig::ProtectedResult CRegConfig::ExchangeProtected(bool save, const char* name,
                                                          std::string& secret, std::string* error)
{
    if (!m_key || !name)
        return ProtectedResult::KeyClosed;

    if (save) {
        std::string why;
        const std::optional<std::string> sealed = corva::ProtectSecret(secret, &why);
        if (!sealed) {
            SetError(error, why);
            return ProtectedResult::NotSaved;
        }
        if (!m_key->WriteBinary(name, std::vector<uint8_t>(sealed->begin(), sealed->end()))) {
            SetError(error, "the value name is not valid");
            return ProtectedResult::NotSaved;
        }
        return ProtectedResult::Saved;
    }

    switch (m_key->Type(name)) {
    case corva::SettingType::Missing:
        return ProtectedResult::Missing;
    case corva::SettingType::String: {
        // Stored in clear by an earlier installation: use it; Save protects it.
        std::string plain;
        if (!m_key->ReadString(name, plain))
            return ProtectedResult::Missing;
        Wipe(secret);
        secret = plain;
        Wipe(plain);
        return ProtectedResult::LoadedPlainText;
    }
    case corva::SettingType::Binary:
        break;
    default:
        SetError(error, "the stored value is neither protected data nor text");
        return ProtectedResult::Refused;
    }

    std::vector<uint8_t> stored;
    if (!m_key->ReadBinary(name, stored))
        return ProtectedResult::Missing;
    std::string why;
    std::optional<std::string> plain = corva::UnprotectSecret(
        std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()), &why);
    if (!plain) {
        SetError(error, why);
        return ProtectedResult::Refused;
    }
    Wipe(secret);
    secret = *plain;
    Wipe(*plain);
    return ProtectedResult::Loaded;
}
