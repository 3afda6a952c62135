// The "Database" dialog with an account and a database name outside ASCII, against the test
// database server (tests/e2e/testdb.sh): typed as an installer types them, they come back
// as typed after the program starts again, and the connection logs in with them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database_settings_steps.h"
#include "flashwright/databasesettingsdlg.h"
#include "flashwright/productiondatabase.h"
#include "flashwright/regconfigtzkupdate.h"
#include "gui_app.h"
#include "sandbox.h"
#include "testdb.h"
#include "uikit_script.h"

namespace {

// The names as the server's administrator writes them (UTF-8 statements) and as the
// installer types them.
const char* const kAccountUtf8 = "station_caf\xC3\xA9";
const char* const kDatabaseUtf8 = "produkt_\xC3\xA4";
const char* const kPassword = "Kestrel-pw-7";

class DatabaseDialogAccents : public SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        if (!testdb::Available())
            GTEST_SKIP() << "runs under tests/e2e/testdb.sh";
        admin_.emplace();
        // An account and a database of those names, with the tables of the test schema and
        // the rights the program's account has there.
        const std::string account = std::string("'") + kAccountUtf8 + "'@'127.0.0.1'";
        const std::string database = std::string("`") + kDatabaseUtf8 + "`";
        ASSERT_TRUE(admin_->Exec("SET NAMES utf8mb4; DROP USER IF EXISTS " + account + "; DROP DATABASE IF EXISTS " +
                                 database + "; CREATE DATABASE " + database + "; CREATE TABLE " + database +
                                 ".pool_mac LIKE product.pool_mac; CREATE TABLE " + database +
                                 ".products_mac LIKE product.products_mac; CREATE TABLE " + database +
                                 ".pool_serial_number LIKE product.pool_serial_number; CREATE USER " + account +
                                 " IDENTIFIED BY '" + kPassword + "'; GRANT SELECT, INSERT, UPDATE, DELETE, " +
                                 "LOCK TABLES ON " + database + ".* TO " + account));
    }
    void TearDown() override
    {
        if (admin_)
            admin_->Exec(std::string("SET NAMES utf8mb4; DROP USER IF EXISTS '") + kAccountUtf8 +
                         "'@'127.0.0.1'; DROP DATABASE IF EXISTS `" + kDatabaseUtf8 + "`");
    }

    std::optional<testdb::Admin> admin_;
};

TEST_F(DatabaseDialogAccents, AccountAndDatabaseTypedWithAccentsComeBackAfterARestartAndConnect)
{
    uitest::MessageBoxRecorder strayBoxes;  // any box fails the test
    const ProductionDatabaseSettings server = testdb::ProgramSettings();
    const QString account = QString::fromUtf8(kAccountUtf8), database = QString::fromUtf8(kDatabaseUtf8);
    {
        CRegConfigTZKUpdate settings;
        CDatabaseSettingsDlg dlg(nullptr, settings);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        dbsettings_steps::TypeAll(dlg, {QString::fromStdString(server.server), QString::number(server.port), account,
                                        database, QString::fromLatin1(kPassword)});
        dbsettings_steps::ClickOk(dlg);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }  // the program ends

    // Started again: a new process reads the file from disk.
    ForceReparse(SettingsFile("TZKUpdate"));
    CRegConfigTZKUpdate settings;
    EXPECT_EQ(settings.strDatabaseAccount, "station_caf\xE9");
    EXPECT_EQ(settings.strDatabaseName, "produkt_\xE4");
    {
        CDatabaseSettingsDlg dlg(nullptr, settings);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        EXPECT_EQ(dlg.Control<QLineEdit>(CDatabaseSettingsDlg::IDC_ACCOUNT)->text(), account);
        EXPECT_EQ(dlg.Control<QLineEdit>(CDatabaseSettingsDlg::IDC_DATABASE)->text(), database);
        QTest::mouseClick(dlg.Control<QPushButton>(uikit::IDC_CANCEL), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }

    // The production dialog's connection logs in as that account, into that database.
    const std::unique_ptr<UpdateIdentityDatabase> connection = OpenProductionDatabase();
    ASSERT_NE(connection, nullptr) << "no connection with the settings typed";
    ASSERT_TRUE(admin_->Exec("SET NAMES utf8mb4"));
    EXPECT_EQ(admin_->Rows("SELECT USER, DB FROM information_schema.PROCESSLIST WHERE USER LIKE 'station%'"),
              std::vector<std::string>{std::string(kAccountUtf8) + "|" + kDatabaseUtf8});
    uint32_t serial = 0;
    EXPECT_TRUE(connection->GetNextAvailableSerialNumber(serial));
    EXPECT_EQ(admin_->Rows(std::string("SELECT COUNT(*) FROM `") + kDatabaseUtf8 + "`.pool_serial_number"),
              std::vector<std::string>{"1"});
}

}  // namespace
