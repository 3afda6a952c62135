// The configuration program's settings between runs: the main window's size, the
// discovery options and the saved global password.
//
// One object, built in main() before start-up (so its values are loaded when start-up
// and the main window read them) and destroyed when main() returns, which saves every
// value; the discovery-options dialog also saves as soon as it closes with OK, so that
// its changes survive an abnormal end. The object is reached through Instance().
//
// The saved global password is kept only in protected form (readable by the same user
// on the same computer), never as text in the settings file. A stored value that cannot
// be decrypted counts as no saved password.
#pragma once

#include "corvalink/regconfig.h"

#include <cstdint>
#include <string>

class CRegConfigTrawlmark : public CRegConfig {
public:
    static constexpr const char* kKeyPath = "Software\\Quorvane\\Trawlmark";
    // The global password holds at most this many characters. A longer stored one is
    // named at the load and kept whole, never cut; the main window does not use it.
    static constexpr std::size_t kGlobalPasswordMaxLength = 31;

    // Sets the defaults and loads the stored values. Becomes Instance() while it lives.
    CRegConfigTrawlmark();
    // Saves every value.
    ~CRegConfigTrawlmark() override;

    // The live settings object, or null when none exists.
    static CRegConfigTrawlmark* Instance();

    // The saved global password (the value named strGlobalPasswordEnabled).
    std::string strGlobalPasswordEnabled;
    // The devices that refused the saved global password (short ids, 8 hexadecimal digits
    // each, comma-separated), so that it is not sent to them again after a restart. Kept
    // only while the password is saved, emptied when its text changes.
    std::string strGlobalPasswordRefusedBy;
    int32_t intMainDialogWidth = 0;
    int32_t intMainDialogHeight = 0;
    uint32_t intMcastOnly = 0;
    uint32_t intEnableDirectBroadcasts = 0;
    uint32_t intEnableRangeExam = 0;
    uint32_t intEnableHosts = 0;
    uint32_t intGlobalPasswordSaved = 0;

    // How the saved password fared at the last load or save (for diagnostics; the
    // password itself is never reported).
    ProtectedResult PasswordResult() const { return m_passwordResult; }

protected:
    void Exchange(bool save) override;

private:
    ProtectedResult m_passwordResult = ProtectedResult::Missing;
};
