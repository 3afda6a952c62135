// The update program's settings between runs.
//
// Fourteen numbers (window size, column widths, discovery options) that the program loads
// and writes back unchanged, the last firmware folder, the device password the production
// dialog starts with, where the production database is (server, port, account, database)
// and its account's password. Both passwords are
// kept only in protected form (readable by the same user on the same computer), never as
// text in the settings file; a device password stored as text by an earlier installation
// is used and is stored protected at the next save. A value that cannot be decrypted
// leaves the default in place.
//
// One object, built in main() before start-up and destroyed when main() returns, which
// saves every value; the setup dialog saves too after a firmware folder was chosen. The
// object is reached through Instance().
#pragma once

#include "corvalink/regconfig.h"

#include <cstdint>
#include <string>

// The devices' factory-default password: the device password of a first run. The
// installation's value is given at build time (-DQV_FACTORY_DEVICE_PASSWORD="..." in the
// compiler flags); this is the one place it is defined.
#ifndef QV_FACTORY_DEVICE_PASSWORD
#define QV_FACTORY_DEVICE_PASSWORD ""
#endif
inline constexpr const char kFactoryDevicePassword[] = QV_FACTORY_DEVICE_PASSWORD;

class CRegConfigTZKUpdate : public CRegConfig {
public:
    static constexpr const char* kKeyPath = "Software\\Quorvane\\TZKUpdate";

    // Sets the defaults (the last folder: the current directory) and loads the stored
    // values. Becomes Instance() while it lives.
    CRegConfigTZKUpdate();
    // Saves every value.
    ~CRegConfigTZKUpdate() override;

    // The live settings object, or null when none exists.
    static CRegConfigTZKUpdate* Instance();

    int32_t intMainDialogWidth = 0;
    int32_t intMainDialogHeight = 0;
    int32_t intColumnWidthFamily = 0;
    int32_t intColumnWidthName = 0;
    int32_t intColumnWidthCPU = 0;
    int32_t intColumnWidthVersion = 0;
    int32_t intColumnWidthIP = 0;
    int32_t intColumnWidthMAC = 0;
    int32_t intColumnWidthStatus = 0;
    int32_t intColumnWidthProgress = 0;
    uint32_t intMcastOnly = 0;
    uint32_t intEnableDirectBroadcasts = 0;
    uint32_t intEnableRangeExam = 0;
    uint32_t intEnableHosts = 0;
    // The firmware folder last chosen in the setup dialog.
    std::string strLastFolder;
    // The device password the production dialog starts with.
    std::string strPassword = kFactoryDevicePassword;
    // The production database account's password (empty until the installation sets it).
    std::string strDatabasePassword;
    // Where the production database is: server (host name or IPv4 address, none until the
    // installation sets it), TCP port, account and database name.
    std::string strDatabaseServer;
    uint32_t intDatabasePort = 3306;
    std::string strDatabaseAccount = "product_update";
    std::string strDatabaseName = "product";

    // How each password fared at the last load or save (for diagnostics; the passwords
    // themselves are never reported or logged).
    ProtectedResult PasswordResult() const { return m_passwordResult; }
    ProtectedResult DatabasePasswordResult() const { return m_databasePasswordResult; }

    // True while a database password is stored: one in use, or one kept as it is stored
    // because it cannot be opened (its key file replaced, its seal altered).
    bool DatabasePasswordStored() const;
    // Sets the database password anew (empty: removes the stored one); the next save
    // stores it protected, also over a stored one that could not be opened.
    void SetDatabasePassword(const std::string& password);

protected:
    void Exchange(bool save) override;

private:
    ProtectedResult m_passwordResult = ProtectedResult::Missing;
    ProtectedResult m_databasePasswordResult = ProtectedResult::Missing;
};
