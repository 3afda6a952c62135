#include "trawlmark/shell/regconfigtrawlmark.h"

#include <openssl/crypto.h>

namespace {
CRegConfigTrawlmark* g_instance = nullptr;
}

CRegConfigTrawlmark::CRegConfigTrawlmark() : CRegConfig(kKeyPath)
{
    Load();
    g_instance = this;
}

CRegConfigTrawlmark::~CRegConfigTrawlmark()
{
    Save();
    if (g_instance == this)
        g_instance = nullptr;
    if (!strGlobalPasswordEnabled.empty())
        OPENSSL_cleanse(strGlobalPasswordEnabled.data(), strGlobalPasswordEnabled.size());
}

CRegConfigTrawlmark* CRegConfigTrawlmark::Instance()
{
    return g_instance;
}

void CRegConfigTrawlmark::Exchange(bool save)
{
    if (!save) {
        // A value that is missing or cannot be decrypted leaves no saved password. One found
        // as readable text (an earlier installation stored it so) is the saved password: the
        // next save stores it protected.
        std::string loaded;
        m_passwordResult = ExchangeProtected(false, "strGlobalPasswordEnabled", loaded);
        if (m_passwordResult == ProtectedResult::Loaded || m_passwordResult == ProtectedResult::LoadedPlainText) {
            // One longer than the global password takes is not cut into another password:
            // it stays whole in the field, which the main window does not use, so the save
            // keeps it as stored (or stores it protected, whole).
            if (loaded.size() > kGlobalPasswordMaxLength)
                NameUnused("strGlobalPasswordEnabled",
                           "it holds " + std::to_string(loaded.size()) + " characters, more than the " +
                               std::to_string(kGlobalPasswordMaxLength) + " a global password takes",
                           "no saved global password");
            strGlobalPasswordEnabled = loaded;
        }
        if (!loaded.empty())
            OPENSSL_cleanse(loaded.data(), loaded.size());
    } else {
        m_passwordResult = ExchangeProtected(true, "strGlobalPasswordEnabled", strGlobalPasswordEnabled);
    }
    ExchangeDword(save, "intMainDialogWidth", &intMainDialogWidth);
    ExchangeDword(save, "intMainDialogHeight", &intMainDialogHeight);
    ExchangeDword(save, "intMcastOnly", &intMcastOnly);
    ExchangeDword(save, "intEnableDirectBroadcasts", &intEnableDirectBroadcasts);
    ExchangeDword(save, "intEnableRangeExam", &intEnableRangeExam);
    ExchangeDword(save, "intEnableHosts", &intEnableHosts);
    ExchangeDword(save, "intGlobalPasswordSaved", &intGlobalPasswordSaved);
    ExchangeString(save, "strGlobalPasswordRefusedBy", strGlobalPasswordRefusedBy);
}
