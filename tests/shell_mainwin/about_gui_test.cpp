// The About box and the socket utilisation window.
#include "corvalink/interfaces.h"
#include "corvalink/version.h"
#include "gui_app.h"
#include "trawlmark/shell/aboutdlg.h"
#include "trawlmark/shell/socketutilizationinfodlg.h"

#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <future>
#include <thread>

namespace {

// The build date as the compiler gives it ("Dec 22 2025"): the box's own object may have been
// built on another day than this test's, so its shape is what is compared.
const QString kBuildDate = QStringLiteral("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}");

// The anchored pattern has to cover the whole text, so extra characters before or after it make
// the match fail.
bool Matches(const QString& text, const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

TEST(AboutDlgTest, VersionBuildDateAndLibrary)
{
    // The product information is set through free functions and outlives the dialog. The test
    // clears it at the end, so the next one does not see this name and version.
    SetProductVersionInfo("Trawlmark", "1.0.0");
    CAboutDlg about;
    about.EnsureInit();
    EXPECT_EQ(about.windowTitle(), "About Trawlmark");
    const QString version = about.Control<QLabel>(CAboutDlg::IDC_VERSION)->text();
    EXPECT_TRUE(Matches(version, QStringLiteral("Version 1\\.0\\.0    ") + kBuildDate)) << version.toStdString();
    EXPECT_EQ(about.Control<QLabel>(CAboutDlg::IDC_LIBRARY)->text(), "Corvalink library version 4.10.7");
    EXPECT_TRUE(about.Control<QLabel>(CAboutDlg::IDC_EXTRA)->text().isEmpty());
    ClearProductVersionInfo();
}

TEST(AboutDlgTest, WithoutVersionShowsBlanksAndTheDate)
{
    ClearProductVersionInfo();
    CAboutDlg about;
    about.EnsureInit();
    const QString version = about.Control<QLabel>(CAboutDlg::IDC_VERSION)->text();
    // The version text is empty here, so the blank after "Version" meets the four before the date,
    // making five.
    EXPECT_TRUE(Matches(version, QStringLiteral("Version     ") + kBuildDate)) << version.toStdString();
}

TEST(AboutDlgTest, BuildDateLooksLikeTheCompilersDate)
{
    // "Dec 22 2025": a month abbreviation, the day (blank-padded) and the year.
    const std::string line = AboutVersionLine("2.3.4", __DATE__);
    // "Version 2.3.4" has 13 characters, the four blanks make 17 and the date adds 11, so the line
    // is 28 long whatever the day.
    ASSERT_EQ(line.size(), std::string("Version 2.3.4    Mmm dd yyyy").size());
    EXPECT_EQ(line.substr(0, 17), "Version 2.3.4    ");
}

class SocketWindowTest : public ::testing::Test {
protected:
    // The interface list is shared by the whole process. TearDown also runs after a failed ASSERT,
    // so no record leaks into the next test.
    void TearDown() override { CV_InterfaceList.clear(); }
};

TEST_F(SocketWindowTest, FiveLinesPerInterfaceInListOrder)
{
    auto a = std::make_unique<CNetInterface>();
    a->description = "ethA";
    a->unicastPackets = 12;
    a->unicastBacklogMax = 4096;
    a->multicastPackets = 3;
    a->multicastBacklogMax = 768;
    auto usb = std::make_unique<CNetInterface>();
    usb->description = "USB Serial Device";
    usb->isUSB = true;
    // The list takes ownership, and a and usb are null after the moves.
    CV_InterfaceList.push_back(std::move(a));
    CV_InterfaceList.push_back(std::move(usb));

    CSocketUtilizationInfoDlg dlg;
    dlg.EnsureInit();
    EXPECT_EQ(dlg.windowTitle(), "Control Socket Utilization Info");
    auto* list = dlg.Control<QListWidget>(CSocketUtilizationInfoDlg::IDC_LIST);
    // Two interfaces at five lines each. This is fatal because item(i) returns null for a row that
    // does not exist.
    ASSERT_EQ(list->count(), 10);
    const QStringList expected = {"ethA",
                                  "\tUnicast packets received: 12",
                                  "\tUnicast socket max utilization: 4096 bytes",
                                  "\tMulticast packets received: 3",
                                  "\tMulticast socket max utilization: 768 bytes",
                                  "USB Serial Device",
                                  "\tUnicast packets received: 0",
                                  "\tUnicast socket max utilization: 0 bytes",
                                  "\tMulticast packets received: 0",
                                  "\tMulticast socket max utilization: 0 bytes"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list->item(i)->text(), expected[i]) << i;
}

TEST_F(SocketWindowTest, OpensEmptyWhenTheInterfaceListStaysBusy)
{
    // With one interface in the list, a count of 0 can only mean that the list was not read.
    CV_InterfaceList.push_back(std::make_unique<CNetInterface>());
    // The holder thread sets locked once it has the mutex, and keeps it until release is set.
    // Without this handshake the dialog might take the lock first.
    std::promise<void> locked, release;
    // The mutex is locked and unlocked on the same thread, as a mutex requires.
    std::thread holder([&] {
        CV_InterfaceListMutex.lock();
        locked.set_value();
        release.get_future().wait();
        CV_InterfaceListMutex.unlock();
    });
    locked.get_future().wait();
    CSocketUtilizationInfoDlg dlg;
    dlg.EnsureInit();  // waits its 2000 ms
    release.set_value();
    // The thread refers to the local promises and must end before they go out of scope; the mutex
    // is then free again too.
    holder.join();
    EXPECT_EQ(dlg.Control<QListWidget>(CSocketUtilizationInfoDlg::IDC_LIST)->count(), 0);
}

}  // namespace
