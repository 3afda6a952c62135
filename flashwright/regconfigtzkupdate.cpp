/*
 * Keeps the updater's window, network, folder and database settings in fields that live as long as
 * the object: the constructor loads them and the destructor saves them. Exchange is the single
 * list of stored values and serves both directions. The two passwords go through protected storage
 * and are wiped from memory at the end.
 */
#include "flashwright/regconfigtzkupdate.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <system_error>

namespace {

// Not owned: the constructor sets it, and it is null again once that object is gone.
CRegConfigTZKUpdate* g_instance = nullptr;

void Wipe(std::string& s)
{
    // OPENSSL_cleanse is not optimised away; clear() alone could leave the characters in the
    // buffer.
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

std::string CurrentDirectory()
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

}  // namespace

CRegConfigTZKUpdate::CRegConfigTZKUpdate() : CRegConfig(kKeyPath), strLastFolder(CurrentDirectory())
{
    Load();
    g_instance = this;
}

CRegConfigTZKUpdate::~CRegConfigTZKUpdate()
{
    // Must precede the wipes, or emptied passwords would be saved.
    Save();
    if (g_instance == this)
        g_instance = nullptr;
    Wipe(strPassword);
    Wipe(strDatabasePassword);
}

CRegConfigTZKUpdate* CRegConfigTZKUpdate::Instance()
{
    return g_instance;
}

bool CRegConfigTZKUpdate::DatabasePasswordStored() const
{
    // A refused value leaves the field empty, yet it still counts as stored.
    return !strDatabasePassword.empty() || m_databasePasswordResult == ProtectedResult::Refused;
}

void CRegConfigTZKUpdate::SetDatabasePassword(const std::string& password)
{
    // The old value goes first, so the argument must not be this field itself.
    Wipe(strDatabasePassword);
    strDatabasePassword = password;
    SealAnew("strDatabasePassword");
    // Once replaced, the refused value no longer counts, so an empty new password reads as none
    // stored.
    if (m_databasePasswordResult == ProtectedResult::Refused)
        m_databasePasswordResult = ProtectedResult::Missing;
}

void CRegConfigTZKUpdate::Exchange(bool save)
{
    ExchangeDword(save, "intMainDialogWidth", &intMainDialogWidth);
    ExchangeDword(save, "intMainDialogHeight", &intMainDialogHeight);
    ExchangeDword(save, "intColumnWidthFamily", &intColumnWidthFamily);
    ExchangeDword(save, "intColumnWidthName", &intColumnWidthName);
    ExchangeDword(save, "intColumnWidthCPU", &intColumnWidthCPU);
    ExchangeDword(save, "intColumnWidthVersion", &intColumnWidthVersion);
    ExchangeDword(save, "intColumnWidthIP", &intColumnWidthIP);
    ExchangeDword(save, "intColumnWidthMAC", &intColumnWidthMAC);
    ExchangeDword(save, "intColumnWidthStatus", &intColumnWidthStatus);
    ExchangeDword(save, "intColumnWidthProgress", &intColumnWidthProgress);
    ExchangeDword(save, "intMcastOnly", &intMcastOnly);
    ExchangeDword(save, "intEnableDirectBroadcasts", &intEnableDirectBroadcasts);
    ExchangeDword(save, "intEnableRangeExam", &intEnableRangeExam);
    ExchangeDword(save, "intEnableHosts", &intEnableHosts);
    ExchangeString(save, "strLastFolder", strLastFolder);
    // Missing or undecryptable values leave the field (its default) as it is; a value
    // found as text is taken as it stands and this save stores it protected.
    m_passwordResult = ExchangeProtected(save, "strPassword", strPassword);
    m_databasePasswordResult = ExchangeProtected(save, "strDatabasePassword", strDatabasePassword);
    ExchangeString(save, "strDatabaseServer", strDatabaseServer);
    ExchangeDword(save, "intDatabasePort", &intDatabasePort);
    ExchangeString(save, "strDatabaseAccount", strDatabaseAccount);
    ExchangeString(save, "strDatabaseName", strDatabaseName);
}
