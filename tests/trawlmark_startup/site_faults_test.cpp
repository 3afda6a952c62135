// The start-up's own file faults reach the operator as boxes: a device constants file
// that cannot be used (the built-in values stay), a log file that cannot be opened, and
// one that stops taking lines (a full disk, told once from the GUI thread).
#include "corvalink/debuglog.h"
#include "corvalink/device_constants.h"
#include "gui_app.h"
#include "uikit/messagebox.h"
#include "uikit/programstart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shown {
    std::string text;
    std::string title;
};

class SiteFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        savedConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path()).constData(), 1);
        previous_ = uikit::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString& title, unsigned) {
            shown_.push_back({text.toStdString(), title.toStdString()});
            return static_cast<int>(uikit::IDOK);
        });
        corva::ResetDeviceConstants();
    }
    void TearDown() override
    {
        uikit::SetMessageBoxHandler(previous_);
        Debug_SetFaultHandler({});
        Debug_Close();
        corva::ResetDeviceConstants();
        if (savedConfig_.empty())
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
    void WriteConstants(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(home_.path() + QStringLiteral("/Quorvane")));
        QFile f(home_.path() + QStringLiteral("/Quorvane/device-constants.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir home_;
    std::string savedConfig_;
    uikit::MessageBoxHandler previous_;
    std::vector<Shown> shown_;
};

TEST_F(SiteFaults, DeviceConstantsFileIsReadOrToldAndTheBuiltInValuesKept)
{
    uikit::ProgramStart start(uikit::ProgramProfile{"Trawlmark", "trawlmark.log", "Flashwright", true, false});
    start.LoadSiteConstants();  // no file: the built-in values, nothing told
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(corva::CmdGuardWord(), corva::kDefaultCmdGuardWord);

    WriteConstants("[protocol]\nguardword=12344321\n");
    start.LoadSiteConstants();
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(corva::CmdGuardWord(), 0x12344321u);

    // Invalid as a whole: even the valid key of it is not taken, and the earlier run's
    // values are gone too.
    WriteConstants("[protocol]\nguardword=0BADC0DE\nscrambler=3CA7\n");
    start.LoadSiteConstants();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, uikit::kConstantsFaultTitle);
    EXPECT_NE(shown_[0].text.find("device-constants.ini"), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("scrambler"), std::string::npos) << shown_[0].text;
    EXPECT_NE(shown_[0].text.find("built-in values are used"), std::string::npos) << shown_[0].text;
    EXPECT_EQ(corva::CmdGuardWord(), corva::kDefaultCmdGuardWord);
    start.Shutdown();
}

TEST_F(SiteFaults, LogFileFaultsAreToldOnce)
{
    uikit::ProgramStart start(uikit::ProgramProfile{"Trawlmark", "trawlmark.log", "Flashwright", true, true});
    const std::string missing = QFile::encodeName(home_.path()).toStdString() + "/gone/trawlmark.log";
    start.OpenDebugLog(missing, false);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, uikit::kLogFaultTitle);
    EXPECT_NE(shown_[0].text.find(missing), std::string::npos) << shown_[0].text;
    Debug_Close();

    // A disk that is full when the log opens: told at once, and the writes that follow
    // (told from the writer otherwise) add no second box.
    shown_.clear();
    start.OpenDebugLog("/dev/full", false);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.find("cannot write the log file /dev/full"), std::string::npos) << shown_[0].text;
    Debug_Printf("a line");
    Debug_Printf("another line");
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_.size(), 1u);
    start.Shutdown();
}

}  // namespace
