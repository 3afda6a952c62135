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
            if (loaded.size() > kGlobalPasswordMaxLength)
                loaded.resize(kGlobalPasswordMaxLength);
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
}
