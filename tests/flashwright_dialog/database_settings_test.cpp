// The "Database" settings dialog, shown and active, filled in with clicks, typed keys and
// Tab: what it refuses (and where the focus goes then), that the stored password never
// comes back into a control and is kept when the field is left empty, and that the
// settings file never holds a typed password in clear; that an OK with nothing touched
// saves nothing and a field nobody touched keeps its stored value; and that the stored
// password can be removed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "database_settings_steps.h"
#include "flashwright/databasesettingsdlg.h"
#include "corvalink/platform/protected_data.h"
#include "flashwright/regconfigtzkupdate.h"
#include "gui_app.h"
#include "sandbox.h"
#include "uikit_script.h"
#include "user_input.h"

namespace {

using Dlg = CDatabaseSettingsDlg;

class DatabaseSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Stored().clear();
        Stored().sync();
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
    }
    void TearDown() override
    {
        settings_.reset();
        Stored().clear();
        Stored().sync();
    }
    static QSettings& Stored()
    {
        static QSettings stored(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                QStringLiteral("TZKUpdate"));
        return stored;
    }
    static QByteArray FileText()
    {
        QFile f(Stored().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<CRegConfigTZKUpdate> settings_;
};

TEST_F(DatabaseSettingsDialog, EachRefusedEntryIsNamedAndKeepsTheDialogOpenOnThatField)
{
    const dbsettings_steps::Entries good{"db.plant.example", "3306", "product_update", "product", "S3cret-pw"};
    const struct {
        const char* name;
        dbsettings_steps::Entries entries;
        const char* text;
        int focus;
    } cases[] = {
        {"no server", {"", good.port, good.account, good.database, good.password}, Dlg::kNoServerText, Dlg::IDC_SERVER},
        {"blank in the server", {"db plant", good.port, good.account, good.database, good.password},
         Dlg::kBadServerText, Dlg::IDC_SERVER},
        {"port 0", {good.server, "0", good.account, good.database, good.password}, Dlg::kBadPortText, Dlg::IDC_PORT},
        {"port 65536", {good.server, "65536", good.account, good.database, good.password}, Dlg::kBadPortText,
         Dlg::IDC_PORT},
        {"no port", {good.server, "", good.account, good.database, good.password}, Dlg::kBadPortText, Dlg::IDC_PORT},
        {"no account", {good.server, good.port, "  ", good.database, good.password}, Dlg::kNoAccountText,
         Dlg::IDC_ACCOUNT},
        {"no database", {good.server, good.port, good.account, "", good.password}, Dlg::kNoDatabaseText,
         Dlg::IDC_DATABASE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        Dlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        dbsettings_steps::TypeAll(dlg, c.entries);
        dbsettings_steps::ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible()) << "the dialog closed";
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Database"));
        EXPECT_EQ(QApplication::focusWidget(), dlg.Control<QWidget>(c.focus));
        EXPECT_EQ(settings_->strDatabaseServer, "") << "nothing taken";
        EXPECT_EQ(settings_->strDatabasePassword, "");
        dlg.reject();
    }
    EXPECT_FALSE(FileText().contains("S3cret-pw"));
}

TEST_F(DatabaseSettingsDialog, ThePortTakesOnlyDigits)
{
    Dlg dlg(nullptr, *settings_);
    ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
    dbsettings_steps::TypeAll(dlg, {"db1", "33x06", "acct", "product", ""});
    EXPECT_EQ(dlg.Control<QLineEdit>(Dlg::IDC_PORT)->text(), QStringLiteral("3306"));
    dlg.reject();
}

TEST_F(DatabaseSettingsDialog, OkSavesAtOnceWithThePasswordSealedAndAnEmptyFieldKeepsIt)
{
    {
        Dlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        EXPECT_FALSE(dlg.Control<QLabel>(Dlg::IDC_PASSWORD_HINT)->isVisible()) << "no password stored yet";
        EXPECT_EQ(dlg.Control<QLineEdit>(Dlg::IDC_PASSWORD)->echoMode(), QLineEdit::Password);
        dbsettings_steps::TypeAll(dlg, {"10.20.30.40", "3307", "station7", "product_test", "S3cret-pw"});
        dbsettings_steps::ClickOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings_->strDatabaseServer, "10.20.30.40");
    EXPECT_EQ(settings_->intDatabasePort, 3307u);
    EXPECT_EQ(settings_->strDatabaseAccount, "station7");
    EXPECT_EQ(settings_->strDatabaseName, "product_test");
    EXPECT_TRUE(settings_->strDatabasePassword == "S3cret-pw");
    const QByteArray saved = FileText();
    EXPECT_TRUE(saved.contains("strDatabaseServer=10.20.30.40")) << "saved at OK, not only at exit";
    EXPECT_TRUE(saved.contains("strDatabasePassword"));
    EXPECT_FALSE(saved.contains("S3cret-pw")) << saved.toStdString();

    // Opened again: the server and the rest as stored, the password field empty with the
    // hint; OK with the field left empty keeps the stored password.
    {
        Dlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        EXPECT_EQ(dlg.Control<QLineEdit>(Dlg::IDC_SERVER)->text(), QStringLiteral("10.20.30.40"));
        EXPECT_EQ(dlg.Control<QLineEdit>(Dlg::IDC_PORT)->text(), QStringLiteral("3307"));
        EXPECT_EQ(dlg.Control<QLineEdit>(Dlg::IDC_PASSWORD)->text(), QString());
        EXPECT_TRUE(dlg.Control<QLabel>(Dlg::IDC_PASSWORD_HINT)->isVisible());
        dbsettings_steps::TypeAll(dlg, {"db2.plant.example", "3306", "station7", "product", ""});
        dbsettings_steps::ClickOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings_->strDatabaseServer, "db2.plant.example");
    EXPECT_TRUE(settings_->strDatabasePassword == "S3cret-pw") << "the stored password was kept";

    // A new settings object (the next run) unseals it.
    settings_.reset();
    settings_ = std::make_unique<CRegConfigTZKUpdate>();
    EXPECT_EQ(settings_->DatabasePasswordResult(), CRegConfig::ProtectedResult::Loaded);
    EXPECT_TRUE(settings_->strDatabasePassword == "S3cret-pw");
}

TEST_F(DatabaseSettingsDialog, CancelChangesNothing)
{
    settings_->strDatabaseServer = "db.plant.example";
    settings_->strDatabasePassword = "old-pw";
    Dlg dlg(nullptr, *settings_);
    ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
    dbsettings_steps::TypeAll(dlg, {"other", "1", "x", "y", "new-pw"});
    QTest::mouseClick(dlg.Control<QPushButton>(uikit::IDC_CANCEL), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(settings_->strDatabaseServer, "db.plant.example");
    EXPECT_EQ(settings_->intDatabasePort, 3306u);
    EXPECT_TRUE(settings_->strDatabasePassword == "old-pw");
}

// Stored values the fields cannot show or would refuse (a server with a blank, a port out of
// range, an account longer than its field), as a hand-edited file or an earlier version
// leaves them. OK with nothing touched takes nothing and saves nothing, not even over a
// read-only file; OK after typing only the port takes the port and keeps every other value
// as stored.
TEST_F(DatabaseSettingsDialog, AFieldNobodyTouchedKeepsItsStoredValueAndAnUntouchedOkSavesNothing)
{
    const std::string longAccount(90, 'a');
    settings_->strDatabaseServer = "db plant";
    settings_->intDatabasePort = 70000;
    settings_->strDatabaseAccount = longAccount;
    settings_->strDatabaseName = "product";
    settings_->strDatabasePassword = "Sealed-7";
    ASSERT_TRUE(settings_->Save());
    const struct {
        const char* what;
        const char* typedPort;  // null: nothing touched
        bool readOnly;
    } cases[] = {
        {"untouched, over a read-only file", nullptr, true},
        {"untouched", nullptr, false},
        {"only the port typed", "3310", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray before = FileText();
        std::unique_ptr<ReadOnlyFile> readOnly;
        if (c.readOnly) {
            readOnly = std::make_unique<ReadOnlyFile>(Stored().fileName());
            if (!readOnly->Made())
                GTEST_SKIP() << "this file system cannot make the settings file read-only";
        }
        std::vector<std::string> told;
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        {
            uitest::MessageBoxRecorder strayBoxes;  // any box fails the test
            Dlg dlg(nullptr, *settings_);
            ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
            if (c.typedPort) {
                QTest::mouseClick(dlg.Control<QLineEdit>(Dlg::IDC_PORT), Qt::LeftButton);
                uitest::UserDriver user(dlg, false);
                user.Key(Qt::Key_A, Qt::ControlModifier);
                user.Type(QString::fromLatin1(c.typedPort));
            }
            dbsettings_steps::ClickOk(dlg);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        CRegConfig::SetFaultHandler({});
        EXPECT_TRUE(told.empty()) << told.front();
        EXPECT_EQ(settings_->strDatabaseServer, "db plant");
        EXPECT_EQ(settings_->intDatabasePort, c.typedPort ? 3310u : 70000u);
        EXPECT_EQ(settings_->strDatabaseAccount, longAccount) << "cut to what the field shows";
        EXPECT_TRUE(settings_->strDatabasePassword == "Sealed-7");
        if (c.typedPort) {
            EXPECT_TRUE(FileText().contains("intDatabasePort=3310"));
            EXPECT_TRUE(FileText().contains(QByteArray::fromStdString("strDatabaseAccount=" + longAccount)));
        } else {
            EXPECT_EQ(FileText(), before) << "the file was written";
        }
    }
}

// The stored password is removed with the check box under the password field, shown only
// while one is stored: ticked, it empties and locks the field; OK removes the password.
TEST_F(DatabaseSettingsDialog, TheStoredPasswordCanBeRemoved)
{
    settings_->strDatabaseServer = "db.plant.example";
    settings_->strDatabasePassword = "Sealed-7";
    {
        Dlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        auto* remove = dlg.Control<QCheckBox>(Dlg::IDC_REMOVE_PASSWORD);
        auto* password = dlg.Control<QLineEdit>(Dlg::IDC_PASSWORD);
        ASSERT_NE(remove, nullptr);
        EXPECT_TRUE(remove->isVisible());
        EXPECT_EQ(remove->text(), QString::fromLatin1(Dlg::kRemovePasswordText));
        QTest::mouseClick(password, Qt::LeftButton);
        uitest::UserDriver(dlg, false).Type(QStringLiteral("typed-first"));
        QTest::mouseClick(remove, Qt::LeftButton);
        EXPECT_TRUE(remove->isChecked());
        EXPECT_FALSE(password->isEnabled());
        EXPECT_EQ(password->text(), QString()) << "the typed password is dropped";
        dbsettings_steps::ClickOk(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(settings_->strDatabasePassword.empty());
    EXPECT_EQ(settings_->strDatabaseServer, "db.plant.example");

    // The next run: no password stored, so neither the hint nor the check box shows.
    settings_.reset();
    settings_ = std::make_unique<CRegConfigTZKUpdate>();
    EXPECT_EQ(settings_->DatabasePasswordResult(), CRegConfig::ProtectedResult::Loaded);
    EXPECT_TRUE(settings_->strDatabasePassword.empty());
    Dlg dlg(nullptr, *settings_);
    ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
    EXPECT_FALSE(dlg.Control<QLabel>(Dlg::IDC_PASSWORD_HINT)->isVisible());
    EXPECT_FALSE(dlg.Control<QCheckBox>(Dlg::IDC_REMOVE_PASSWORD)->isVisible());
    dlg.reject();
}

// A stored password whose seal the key cannot open (the key file replaced): the start names
// it and keeps it stored until it is set anew in the program. The dialog offers that: the
// hint and the check box show, and removing it or typing a new one replaces what is stored,
// so that the next start opens it and names nothing.
TEST_F(DatabaseSettingsDialog, AStoredPasswordThatCannotBeOpenedCanBeRemovedOrSetAnew)
{
    const struct {
        const char* what;
        bool remove;
        const char* typed;
        int key;  // makes the replacing key another one each time
    } cases[] = {{"removed", true, "", 7}, {"set anew", false, "Fresh-9", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings_.reset();
        Stored().clear();
        Stored().sync();
        corva::PrepareProtectedData();
        std::string keyPath;
        std::string why;
        ASSERT_TRUE(corva::ProtectionKeyUsable(&why, &keyPath)) << why;
        {
            CRegConfigTZKUpdate first;
            first.strDatabaseServer = "db.plant.example";
            first.strDatabasePassword = "Sealed-7";
        }
        {
            // Another valid key takes the place of the one that sealed the password.
            QFile key(QString::fromStdString(keyPath));
            ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray other(32, '\0');
            for (int i = 0; i < other.size(); ++i)
                other[i] = static_cast<char>(i * 41 + c.key);
            ASSERT_EQ(key.write(other), other.size());
        }
        std::vector<std::string> told;
        CRegConfig::SetFaultHandler([&](const std::string& text) { told.push_back(text); });
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        EXPECT_EQ(settings_->DatabasePasswordResult(), CRegConfig::ProtectedResult::Refused);
        EXPECT_FALSE(told.empty()) << "the start names the password it cannot open";
        {
            Dlg dlg(nullptr, *settings_);
            ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
            auto* remove = dlg.Control<QCheckBox>(Dlg::IDC_REMOVE_PASSWORD);
            auto* hint = dlg.Control<QLabel>(Dlg::IDC_PASSWORD_HINT);
            EXPECT_TRUE(hint->isVisible()) << "a password is stored";
            EXPECT_EQ(hint->text(), QString::fromLatin1(Dlg::kKeepPasswordHint));
            EXPECT_TRUE(remove->isVisible()) << "it can be removed";
            if (c.remove) {
                QTest::mouseClick(remove, Qt::LeftButton);
                EXPECT_TRUE(remove->isChecked());
            } else {
                QTest::mouseClick(dlg.Control<QLineEdit>(Dlg::IDC_PASSWORD), Qt::LeftButton);
                uitest::UserDriver(dlg, false).Type(QString::fromLatin1(c.typed));
            }
            dbsettings_steps::ClickOk(dlg);
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        EXPECT_FALSE(FileText().contains("Fresh-9")) << "never in clear";

        // The next start opens what was stored and no longer names it (the device password,
        // sealed with the old key too, still is).
        settings_.reset();
        told.clear();
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        CRegConfig::SetFaultHandler({});
        for (const std::string& text : told)
            EXPECT_EQ(text.find("strDatabasePassword"), std::string::npos) << text;
        EXPECT_EQ(settings_->DatabasePasswordResult(), CRegConfig::ProtectedResult::Loaded);
        EXPECT_TRUE(settings_->strDatabasePassword == c.typed);
        EXPECT_EQ(settings_->strDatabaseServer, "db.plant.example");
        Dlg dlg(nullptr, *settings_);
        ASSERT_TRUE(dbsettings_steps::ShowActive(dlg));
        EXPECT_EQ(dlg.Control<QCheckBox>(Dlg::IDC_REMOVE_PASSWORD)->isVisible(), !c.remove);
        dlg.reject();
    }
}

}  // namespace
