// The setup, password and About dialogs of the update program, offscreen and driven by
// control id.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <memory>

#include "corvalink/version.h"
#include "flashwright/aboutdlg.h"
#include "flashwright/getpassworddlg.h"
#include "flashwright/regconfigtzkupdate.h"
#include "flashwright/tzkupdateusersetupdlg.h"
#include "gui_app.h"

namespace {

// Drives three dialogs the way a user would, with nobody at the screen. The tests put values into
// a dialog's members or the product data first, call EnsureInit so that the controls exist and
// carry them, then click or edit controls found by id and compare controls and members. For the
// setup dialog the fixture swaps the folder browser for a lambda that notes the title and start
// folder and returns answer_. That browser and the settings object live outside the dialog, so
// they are set up before it and put back afterwards.
class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialog is never handed this object, yet the browse test reads the chosen folder from
        // it, so it has to exist before anything is browsed.
        settings_ = std::make_unique<CRegConfigTZKUpdate>();
        settings_->strLastFolder = "/tmp";
        // The call hands back the browser in use until now, which TearDown needs to restore it.
        previous_ = CTZKUpdateUserSetupDlg::SetFolderBrowser(
            [this](QWidget*, const QString& title, const QString& start) {
                titles_.push_back(title);
                starts_.push_back(start);
                return answer_;
            });
    }
    void TearDown() override
    {
        // The lambda holds this fixture's address, so it must be replaced before the fixture is
        // destroyed; a later call would reach a dead object.
        CTZKUpdateUserSetupDlg::SetFolderBrowser(previous_);
        settings_.reset();
    }

    // For an editable box currentText follows the typing, so this is the text on view whether or
    // not it is in the list.
    QString Shown(CTZKUpdateUserSetupDlg& dlg) { return dlg.Control<QComboBox>(CTZKUpdateUserSetupDlg::IDC_FOLDER)->currentText(); }

    std::unique_ptr<CRegConfigTZKUpdate> settings_;
    CTZKUpdateUserSetupDlg::FolderBrowser previous_;
    QString answer_;
    std::vector<QString> titles_, starts_;
};

TEST_F(SetupDialog, FirstOpeningShowsTheCurrentDirectoryAndOkTakesIt)
{
    CTZKUpdateUserSetupDlg dlg;
    dlg.ShowOptions = true;
    dlg.EnsureInit();
    // Folder was left unset, so the box falls back to the process's current directory, and
    // accept() then copies that into Folder.
    EXPECT_EQ(Shown(dlg), QDir::currentPath());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Folder, QDir::currentPath().toStdString());
}

TEST_F(SetupDialog, BrowseTakesTheFolderAndSavesItAtOnceCancelChangesNothing)
{
    CTZKUpdateUserSetupDlg dlg;
    dlg.ShowOptions = true;
    dlg.Folder = "/opt/firmware";
    dlg.EnsureInit();
    EXPECT_EQ(Shown(dlg), QStringLiteral("/opt/firmware"));

    // Cancelled browser: nothing changes.
    answer_.clear();
    dlg.Control<QPushButton>(CTZKUpdateUserSetupDlg::IDC_BROWSE)->click();
    // An ASSERT, because the next lines index the recorded vectors.
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_EQ(titles_[0], QStringLiteral("Select location of firmware files..."));
    EXPECT_EQ(starts_[0], QStringLiteral("/tmp")) << "the browser starts in the last folder";
    EXPECT_EQ(Shown(dlg), QStringLiteral("/opt/firmware"));
    EXPECT_EQ(dlg.Folder, "/opt/firmware");
    EXPECT_EQ(settings_->strLastFolder, "/tmp");

    // A chosen folder is shown, taken and saved before the dialog ends.
    const std::string chosen = std::filesystem::temp_directory_path().string() + "/fw-chosen";
    answer_ = QString::fromStdString(chosen);
    dlg.Control<QPushButton>(CTZKUpdateUserSetupDlg::IDC_BROWSE)->click();
    EXPECT_EQ(Shown(dlg), answer_);
    EXPECT_EQ(dlg.Folder, chosen);
    EXPECT_EQ(settings_->strLastFolder, chosen);
    {
        // A fresh settings object built while the first still lives can know the folder only if it
        // was stored outside that first object.
        CRegConfigTZKUpdate reloaded;
        EXPECT_EQ(reloaded.strLastFolder, chosen) << "saved at once";
    }

    // A typed folder wins over the browsed one on OK; Cancel would keep the caller's.
    dlg.Control<QComboBox>(CTZKUpdateUserSetupDlg::IDC_FOLDER)->setEditText(QStringLiteral("/srv/typed"));
    dlg.accept();
    EXPECT_EQ(dlg.Folder, "/srv/typed");
}

TEST_F(SetupDialog, TheTwoTextSegmentChoicesExcludeEachOtherAndHideWithoutOptions)
{
    CTZKUpdateUserSetupDlg dlg;
    dlg.ShowOptions = true;
    dlg.EnsureInit();
    auto* only = dlg.Control<QCheckBox>(CTZKUpdateUserSetupDlg::IDC_TEXT_SEGMENT_ONLY);
    auto* without = dlg.Control<QCheckBox>(CTZKUpdateUserSetupDlg::IDC_ONLY_WITHOUT_TEXT_SEGMENT);
    auto* all = dlg.Control<QCheckBox>(CTZKUpdateUserSetupDlg::IDC_ALL_WITH_TEXT_SEGMENTS);
    EXPECT_FALSE(only->isChecked());
    // click() emits clicked() as a real press does; setChecked() would emit only toggled().
    without->click();
    EXPECT_TRUE(dlg.OnlyWithoutTextSegment);
    // Checking this box unchecks and disables the other one and clears its member too, so a caller
    // never gets both choices set.
    all->click();
    EXPECT_TRUE(dlg.AllWithTextSegments);
    EXPECT_FALSE(without->isChecked());
    EXPECT_FALSE(without->isEnabled());
    EXPECT_FALSE(dlg.OnlyWithoutTextSegment);
    // Taking the choice back enables the other box again but does not restore its earlier check
    // mark.
    all->click();
    EXPECT_TRUE(without->isEnabled());
    EXPECT_FALSE(without->isChecked());
    only->click();
    EXPECT_TRUE(dlg.TextSegmentOnly);

    CTZKUpdateUserSetupDlg hidden;
    hidden.ShowOptions = false;
    hidden.EnsureInit();
    // A child of a window that was never shown reports isVisible() as false, so without show() the
    // checks below would prove nothing.
    hidden.show();
    for (int id : {1027, 1031, 1032})
        EXPECT_FALSE(hidden.Control<QCheckBox>(id)->isVisible()) << id;
    hidden.hide();
}

TEST(PasswordDialog, ShowsStarsTogglesAndTakesWhatWasEnteredEvenEmpty)
{
    CGetPasswordDlg dlg(nullptr, "Kestrel-44");
    dlg.EnsureInit();
    // Shown for real, so that the hidden hint label means something: before show() every child
    // counts as invisible.
    dlg.show();
    auto* edit = dlg.Control<QLineEdit>(CGetPasswordDlg::IDC_PASSWORD);
    auto* show = dlg.Control<QCheckBox>(CGetPasswordDlg::IDC_SHOW_PASSWORD);
    EXPECT_EQ(edit->text(), QStringLiteral("Kestrel-44"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg.Control<QLabel>(CGetPasswordDlg::IDC_HINT)->isVisible());
    show->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    show->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    // The dialog was opened with a password; after clearing, accept() must deliver the empty text
    // and not fall back to the earlier one.
    edit->clear();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Password, "");
    dlg.hide();
}

TEST(AboutDialog, ShowsVersionBuildDateEditionAndLibrary)
{
    // Set before EnsureInit, because the title and version label are built from it.
    SetProductVersionInfo("Flashwright", "2.3.4");
    CAboutDlg dlg;
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Flashwright"));
    EXPECT_EQ(dlg.Control<QLabel>(CAboutDlg::IDC_VERSION)->text(), QStringLiteral("Version 2.3.4"));
    // The compiler's date ("Dec 22 2025") of the box's own object, which may have been built
    // on another day than this test's.
    const QString built = dlg.Control<QLabel>(CAboutDlg::IDC_BUILD_DATE)->text();
    // anchoredPattern makes the whole label match. The day may start with a blank, since __DATE__
    // pads it: "Dec  5 2025".
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QStringLiteral("Build date: [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
                    .match(built)
                    .hasMatch())
        << built.toStdString();
    EXPECT_EQ(dlg.Control<QLabel>(CAboutDlg::IDC_EDITION)->text(), QStringLiteral("Production Version"));
    // The library version is written out here, so a new library version needs this text changed
    // too.
    EXPECT_EQ(dlg.Control<QLabel>(CAboutDlg::IDC_LIBRARY)->text(),
              QStringLiteral("Corvalink library version: 4.10.6"));
    // The product data outlives the dialog, so it is cleared for whatever test runs next.
    ClearProductVersionInfo();
}

}  // namespace
