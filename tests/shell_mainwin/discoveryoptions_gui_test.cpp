// The discovery options and the list editors, driven by control id.
#include "corvalink/interfaces.h"
#include "corvalink/iplists.h"
#include "gui_app.h"
#include "main_window_fixture.h"
#include "not_cut.h"
#include "range_entry_step.h"
#include "temp_home.h"
#include "trawlmark/devicelist/discoveryoptionsdlg.h"
#include "trawlmark/iplists/iphostlistdlg.h"
#include "trawlmark/iplists/iprangedlg.h"
#include "trawlmark/iplists/iprangesubdlg.h"
#include "trawlmark/iplists/ipsubnetdlg.h"
#include "trawlmark/iplists/ipsubnetsubdlg.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "uikit_script.h"
#include "user_input.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/fsuid.h>
#include <unistd.h>

namespace {

using Dlg = CDiscoveryOptionsDlg;
using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// Reads bytes unchanged, so line ends are compared exactly. A file that cannot be opened gives an
// empty string, which fails a comparison with expected text.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The list owns the record. The returned pointer is valid only until the list is cleared or the
// record is taken out.
CNetInterface* AddInterface(const char* description, uint32_t address, bool enabled)
{
    auto record = std::make_unique<CNetInterface>();
    record->description = description;
    record->name = description;
    record->address = address;
    record->hasAddress = true;
    record->up = true;
    record->down = false;
    record->enabled = enabled;
    // Starts above zero so that a test can see whether pressing OK resets the count.
    record->errorCount = 5;
    CNetInterface* raw = record.get();
    CV_InterfaceList.push_back(std::move(record));
    return raw;
}

class DiscoveryOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself, so list files written by one are not found
        // by another.
        folder_ = uitest::TempHomeEnvironment::Root() + "/lists-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        uitest::ClearStoredSettings();
        // Created only after the stored settings are cleared, so nothing saved by an earlier test
        // is loaded.
        settings_ = std::make_unique<CRegConfigTrawlmark>();
        // This resolver answers every name with no address, so saving host names does not depend
        // on a real name server.
        CIPHostList::SetDefaultResolver([](const std::string&) { return std::optional<uint32_t>(); });
    }
    void TearDown() override
    {
        CV_InterfaceList.clear();
        // A test may install a resolver that captures its own local variables by reference, so it
        // must not stay in place once the test is over.
        CIPHostList::SetDefaultResolver({});
        // The settings object goes before the store is cleared, so none is alive when the next
        // test starts afresh.
        settings_.reset();
        uitest::ClearStoredSettings();
    }
    // The dialogs receive folder_ and "Trawlmark" separately; this joins them in the way the lists
    // do when they form their path.
    std::string ListFile(const char* file) const { return folder_ + "/Trawlmark/" + file; }
    // A list file as an operator leaves it after editing it by hand.
    void WriteListFile(const char* file, const std::string& text) const
    {
        std::filesystem::create_directories(folder_ + "/Trawlmark");
        std::ofstream(ListFile(file), std::ios::binary) << text;
    }

    std::string folder_;
    std::unique_ptr<CRegConfigTrawlmark> settings_;
};

TEST_F(DiscoveryOptionsTest, MulticastOnlyGreysTwoBoxesAndKeepsTheirMarks)
{
    // Of the two boxes that get greyed, one starts marked and the other not, so the test sees both
    // kinds of mark survive.
    settings_->intMcastOnly = 1;
    settings_->intEnableDirectBroadcasts = 1;
    settings_->intEnableRangeExam = 0;
    settings_->intEnableHosts = 1;
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    auto* mcast = dlg.Control<QCheckBox>(Dlg::IDC_MCAST_ONLY);
    auto* direct = dlg.Control<QCheckBox>(Dlg::IDC_DIRECT_BROADCASTS);
    auto* range = dlg.Control<QCheckBox>(Dlg::IDC_RANGE_EXAM);
    auto* hosts = dlg.Control<QCheckBox>(Dlg::IDC_HOSTS);
    // The pointers are used without further checks below, so a wrong control id ends the test
    // here.
    ASSERT_TRUE(mcast && direct && range && hosts);
    EXPECT_TRUE(mcast->isChecked());
    EXPECT_FALSE(direct->isEnabled());
    EXPECT_FALSE(range->isEnabled());
    EXPECT_TRUE(hosts->isEnabled());
    EXPECT_TRUE(direct->isChecked());
    EXPECT_FALSE(range->isChecked());

    mcast->click();  // off: both come back, marks unchanged
    EXPECT_TRUE(direct->isEnabled());
    EXPECT_TRUE(range->isEnabled());
    EXPECT_TRUE(direct->isChecked());
    range->click();
    mcast->click();  // on again: greyed, the new mark kept
    EXPECT_FALSE(range->isEnabled());
    EXPECT_TRUE(range->isChecked());

    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_EQ(settings_->intMcastOnly, 1u);
    EXPECT_EQ(settings_->intEnableDirectBroadcasts, 1u);
    EXPECT_EQ(settings_->intEnableRangeExam, 1u) << "a greyed box stores what it shows";
    EXPECT_EQ(settings_->intEnableHosts, 1u);
    // Saved at once: a fresh settings object reads the same values.
    settings_.reset();
    CRegConfigTrawlmark reread;
    EXPECT_EQ(reread.intMcastOnly, 1u);
    EXPECT_EQ(reread.intEnableRangeExam, 1u);
    EXPECT_EQ(reread.intEnableHosts, 1u);
}

TEST_F(DiscoveryOptionsTest, CancelChangesNothing)
{
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QCheckBox>(Dlg::IDC_HOSTS)->click();
    dlg.Control<QCheckBox>(Dlg::IDC_MCAST_ONLY)->click();
    ModalScript::Reject(dlg);
    // Both settings start at 0 and each box was clicked once, so a value of 1 would mean that
    // Cancel had stored something.
    EXPECT_EQ(settings_->intEnableHosts, 0u);
    EXPECT_EQ(settings_->intMcastOnly, 0u);
}

TEST_F(DiscoveryOptionsTest, InterfaceChoicesApplyOnOk)
{
    CNetInterface* a = AddInterface("ethA", 0xC0000201, true);
    CNetInterface* b = AddInterface("ethB", 0xC6336401, false);
    CNetInterface* quiet = AddInterface("listener", 0x0A000001, true);
    // Both excluded interfaces are enabled, so it is receiveOnly or defunct that keeps them out of
    // the list.
    quiet->receiveOnly = true;
    CNetInterface* lost = AddInterface("gone", 0x0A000002, true);
    lost->defunct = true;

    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    auto* list = dlg.Control<QListWidget>(Dlg::IDC_INTERFACES);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2) << "receive-only and lost interfaces are not offered";
    EXPECT_EQ(list->item(0)->text(), "  ethA (192.0.2.1)");
    EXPECT_EQ(list->item(1)->text(), "  ethB (198.51.100.1)");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);

    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(a->enabled) << "nothing changes before OK";
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_FALSE(a->enabled);
    // Switching an interface off leaves its error count alone, while switching one on, as with
    // ethB below, sets it back to 0.
    EXPECT_EQ(a->errorCount, 5u);
    EXPECT_TRUE(b->enabled);
    EXPECT_EQ(b->errorCount, 0u);
}

TEST_F(DiscoveryOptionsTest, InterfaceGoneWhileOpenIsSkipped)
{
    AddInterface("ethA", 0xC0000201, true);
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QListWidget>(Dlg::IDC_INTERFACES)->item(0)->setCheckState(Qt::Unchecked);
    // The record behind the only row is destroyed and another interface takes its position.
    // Applying the row by position would wrongly switch ethB off.
    CV_InterfaceList.clear();
    CNetInterface* other = AddInterface("ethB", 0xC6336401, true);
    EXPECT_EQ(ModalScript::Accept(dlg), uikit::IDOK);
    EXPECT_TRUE(other->enabled);
}

TEST_F(DiscoveryOptionsTest, SubnetEditorAddsAndSavesMasked)
{
    // Steps run in the order in which dialogs open. Clicking Add in the first step opens the entry
    // dialog, which the second step fills in, and click() returns only when that dialog has
    // closed.
    ModalScript script;
    script.Then([](QDialog& d) {
        // A cast to a reference throws if some other dialog has opened, so a step cannot go on
        // with the wrong one.
        auto& editor = dynamic_cast<IPSubnetDlg&>(d);
        editor.Control<QPushButton>(IPSubnetDlg::IDC_ADD)->click();
        auto* rows = editor.Control<QTableWidget>(IPSubnetDlg::IDC_LIST);
        EXPECT_EQ(rows->rowCount(), 1);
        EXPECT_EQ(rows->item(0, 0)->text(), "10.20.30.40") << "shown as entered";
        EXPECT_EQ(rows->item(0, 1)->text(), "255.255.0.0");
        EXPECT_EQ(rows->horizontalHeaderItem(0)->text(), "Routing Prefix");
        EXPECT_EQ(rows->horizontalHeaderItem(1)->text(), "Netmask");
        return ModalScript::Accept(editor);
    });
    script.Then([](QDialog& d) {
        auto& entry = dynamic_cast<IPSubnetSubDlg&>(d);
        EXPECT_TRUE(entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_FIRST_ADDRESS)->text().isEmpty());
        entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_FIRST_ADDRESS)->setText("10.20.30.40");
        entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_SECOND_ADDRESS)->setText("255.255.0.0");
        return ModalScript::Accept(entry);
    });
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_SUBNET_LIST)->click();
    EXPECT_EQ(script.DialogsRun(), 2);
    EXPECT_EQ(ReadFile(ListFile(CV_IPSUBNETS_FILE)),
              "#\n# Trawlmark - IP Subnet Definitions\n#\n\n10.20.0.0/16\n");
}

TEST_F(DiscoveryOptionsTest, SubnetEditorEditsAndDeletesRows)
{
    {
        // The inner block writes the file and lets the seeding list go, so the dialog starts from
        // what is on disk.
        CIPSubnetList seed(folder_, "Trawlmark");
        seed.AddSubnet(CV_IPv4(192, 168, 5, 0), CV_IPv4(255, 255, 255, 0));
        seed.AddSubnet(CV_IPv4(172, 16, 0, 0), CV_IPv4(255, 240, 0, 0));
        seed.AddSubnet(CV_IPv4(10, 1, 0, 0), CV_IPv4(255, 255, 0, 0));
        ASSERT_EQ(seed.Save(), 0);
    }
    ModalScript script;
    script.Then([](QDialog& d) {
        auto& editor = dynamic_cast<IPSubnetDlg&>(d);
        auto* rows = editor.Control<QTableWidget>(IPSubnetDlg::IDC_LIST);
        EXPECT_EQ(rows->rowCount(), 3);
        rows->selectRow(1);
        editor.Control<QPushButton>(IPSubnetDlg::IDC_EDIT)->click();
        EXPECT_EQ(rows->item(1, 0)->text(), "172.20.0.0") << "an edited row shows the masked address";
        EXPECT_EQ(rows->item(1, 1)->text(), "255.255.0.0");
        // Drops the selection of the edited row, so that Delete acts on row 0 alone.
        rows->clearSelection();
        rows->selectRow(0);
        editor.Control<QPushButton>(IPSubnetDlg::IDC_DELETE)->click();
        EXPECT_EQ(rows->rowCount(), 2);
        return ModalScript::Accept(editor);
    });
    script.Then([](QDialog& d) {
        auto& entry = dynamic_cast<IPSubnetSubDlg&>(d);
        EXPECT_EQ(entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_FIRST_ADDRESS)->text(), "172.16.0.0");
        EXPECT_EQ(entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_SECOND_ADDRESS)->text(), "255.240.0.0");
        entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_FIRST_ADDRESS)->setText("172.20.9.9");
        entry.Control<QLineEdit>(IPSubnetSubDlg::IDC_SECOND_ADDRESS)->setText("255.255.0.0");
        return ModalScript::Accept(entry);
    });
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_SUBNET_LIST)->click();
    EXPECT_EQ(ReadFile(ListFile(CV_IPSUBNETS_FILE)),
              "#\n# Trawlmark - IP Subnet Definitions\n#\n\n172.20.0.0/16\n10.1.0.0/16\n");
}

// A list file edited by hand: its comments, a blank line, a line the editor cannot read
// and a prefix above 32. The person deletes one row and saves: every other line comes
// back where it stood, and /40 stays /40.
TEST_F(DiscoveryOptionsTest, SubnetEditorKeepsCommentsUnreadLinesAndPrefixes)
{
    const std::string header = "#\n# Trawlmark - IP Subnet Definitions\n#\n\n";
    WriteListFile(CV_IPSUBNETS_FILE, header + "# plant floor\n192.168.5.0/24\n\n# old site, to go\n172.16.0.0/12\n"
                                              "10.9.9/24 typo kept\n# whole host\n10.0.0.7/40\n# end\n");
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& editor) {
        auto* rows = editor.Control<QTableWidget>(IPSubnetDlg::IDC_LIST);
        ASSERT_EQ(rows->rowCount(), 3);
        editor.ClickRow(IPSubnetDlg::IDC_LIST, 1);
        editor.Click(IPSubnetDlg::IDC_DELETE);
        EXPECT_EQ(rows->rowCount(), 2);
        editor.Ok();
    }));
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    uitest::UserDriver user(dlg);
    user.Click(Dlg::IDC_SUBNET_LIST);
    // Deleting a row removes just its own line. The comment above it, "# old site, to go", stays.
    EXPECT_EQ(ReadFile(ListFile(CV_IPSUBNETS_FILE)),
              header + "# plant floor\n192.168.5.0/24\n\n# old site, to go\n10.9.9/24 typo kept\n# whole host\n"
                       "10.0.0.7/40\n# end\n");
    user.Cancel();
}

// While it lives, this thread opens files as an unprivileged user would (root's right to
// read any file set aside), so that a file of mode 0 cannot be read.
class ReadsAsAnotherUser {
public:
    // On Linux setfsuid changes only the identity used for file access, and only for the calling
    // thread. A process that is not root needs no change, as mode 0 already keeps it out.
    ReadsAsAnotherUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(65534);
    }
    // Must run on the thread that ran the constructor, because the identity belongs to that
    // thread.
    ~ReadsAsAnotherUser()
    {
        if (::geteuid() == 0)
            ::setfsuid(0);
    }
    // Not copyable: the destructor of a copy would give root's rights back while the original is
    // still in use.
    ReadsAsAnotherUser(const ReadsAsAnotherUser&) = delete;
    ReadsAsAnotherUser& operator=(const ReadsAsAnotherUser&) = delete;
};

// A list file that is there but cannot be read is named when its list is opened, and Save
// never writes the empty list shown over it: the file keeps every byte, the person is told.
TEST_F(DiscoveryOptionsTest, AnUnreadableListFileIsNamedAndNeverSavedOver)
{
    namespace fs = std::filesystem;
    // One list each: the button that opens its editor, its file name and the text that must
    // survive.
    struct Case {
        int button;
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {Dlg::IDC_HOST_LIST, CV_IPHOSTS_FILE, "# the lab\n10.0.0.7\nclock.example\n"},
        {Dlg::IDC_RANGE_LIST, CV_IPRANGES_FILE, "10.0.0.1, 10.0.0.20\n"},
        {Dlg::IDC_SUBNET_LIST, CV_IPSUBNETS_FILE, "# plant\n192.168.5.0/24\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteListFile(c.file, c.text);
        // The folders are open to anyone (so a save could replace the file), the file to nobody.
        fs::permissions(uitest::TempHomeEnvironment::Root(), fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(folder_, fs::perms::all);
        fs::permissions(folder_ + "/Trawlmark", fs::perms::all);
        // Taken away last, since the file has to be written before nobody can open it.
        fs::permissions(ListFile(c.file), fs::perms::none);
        MessageBoxRecorder boxes;
        // Two boxes are expected for each list: one when it is opened and the file cannot be read,
        // and one when OK tries to save.
        boxes.Expect(uikit::IDOK);
        boxes.Expect(uikit::IDOK);
        ModalScript script;
        // Shows that the editor still opens after the first box. If the step never ran, no save
        // would have been tried and an unchanged file would prove little.
        bool editorOpened = false;
        script.Then(uitest::Driven([&](uitest::UserDriver& editor) {
            editorOpened = true;
            editor.Ok();
        }));
        {
            // Declared before the dialog and so destroyed after it: opening, saving and closing
            // all run with the reduced rights. The block ends before the test needs its own rights
            // back.
            ReadsAsAnotherUser reader;
            Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
            uitest::UserDriver user(dlg);
            user.Click(c.button);
            user.Cancel();
        }
        // Gives the owner access again, without which the comparison below could not read the
        // file.
        fs::permissions(ListFile(c.file), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ReadFile(ListFile(c.file)), c.text) << "the file keeps every byte";
        EXPECT_TRUE(editorOpened);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        const QString name = QString::fromStdString(ListFile(c.file));
        EXPECT_TRUE(boxes.Boxes()[0].text.contains(name + " could not be read to its end"))
            << boxes.Boxes()[0].text.toStdString();
        EXPECT_TRUE(boxes.Boxes()[1].text.contains(name + " could not be read when the list was opened, so it is not "
                                                          "replaced"))
            << boxes.Boxes()[1].text.toStdString();
        // Looks for names that begin with the list's file name but are longer, such as a temporary
        // copy left behind by a save that was given up.
        for (const auto& entry : fs::directory_iterator(folder_ + "/Trawlmark"))
            EXPECT_FALSE(entry.path().filename().string().find(c.file) == 0 &&
                         entry.path().filename() != c.file)
                << "no other file left beside it: " << entry.path();
    }
}

// The host editor keeps the file's comments beside the hosts they stood with.
TEST_F(DiscoveryOptionsTest, HostEditorKeepsComments)
{
    const std::string header = "#\n# Trawlmark - Specific IP Address Host Definitions\n#\n\n";
    WriteListFile(CV_IPHOSTS_FILE, header + "# the lab\n10.0.0.7\n# the yard\nclock.example\n");
    ModalScript script;
    script.Then(uitest::Driven([](uitest::UserDriver& editor) {
        auto* list = editor.Control<QListWidget>(CIPHostListDlg::IDC_LIST);
        ASSERT_EQ(list->count(), 2);
        editor.ClickRow(CIPHostListDlg::IDC_LIST, 0);
        // Deletes 10.0.0.7. The comment "# the lab" above it must stay in the file, now directly
        // followed by "# the yard".
        editor.Click(CIPHostListDlg::IDC_DELETE);
        editor.Ok();
    }));
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    uitest::UserDriver user(dlg);
    user.Click(Dlg::IDC_HOST_LIST);
    EXPECT_EQ(ReadFile(ListFile(CV_IPHOSTS_FILE)), header + "# the lab\n# the yard\nclock.example\n");
    user.Cancel();
}

TEST_F(DiscoveryOptionsTest, RangeEditorRefusesEditWithoutSelectionAndCancelKeepsTheFile)
{
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    script.Then([](QDialog& d) {
        auto& editor = dynamic_cast<IPRangeDlg&>(d);
        // The refusal opens no entry dialog, so the next scripted step is still waiting when Add
        // is clicked.
        editor.Control<QPushButton>(IPRangeDlg::IDC_EDIT)->click();  // nothing selected
        editor.Control<QPushButton>(IPRangeDlg::IDC_ADD)->click();
        EXPECT_EQ(editor.Control<QTableWidget>(IPRangeDlg::IDC_LIST)->rowCount(), 1);
        // A row has been added by now, so a missing file at the end shows that Cancel threw the
        // change away.
        return ModalScript::Reject(editor);
    });
    script.Then(uitest::EnterRange("10.0.0.1", "10.0.0.9"));
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_RANGE_LIST)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please select an IP address range to edit.");
    EXPECT_EQ(boxes.Boxes()[0].title, "Trawlmark");
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_ICONERROR);
    // The file did not exist before the test, and neither opening the editor nor cancelling it may
    // create one.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ListFile(CV_IPRANGES_FILE))));
}

TEST_F(DiscoveryOptionsTest, RangeEditorAcceptsAReversedRange)
{
    ModalScript script;
    script.Then([](QDialog& d) {
        auto& editor = dynamic_cast<IPRangeDlg&>(d);
        editor.Control<QPushButton>(IPRangeDlg::IDC_ADD)->click();
        auto* rows = editor.Control<QTableWidget>(IPRangeDlg::IDC_LIST);
        EXPECT_EQ(rows->horizontalHeaderItem(0)->text(), "Start of Range");
        EXPECT_EQ(rows->horizontalHeaderItem(1)->text(), "End of Range");
        EXPECT_EQ(rows->selectionMode(), QAbstractItemView::SingleSelection);
        return ModalScript::Accept(editor);
    });
    script.Then(uitest::EnterRange("10.0.0.50", "10.0.0.10"));
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_RANGE_LIST)->click();
    // The two ends are written in the order entered; a start above the end is neither swapped nor
    // refused.
    EXPECT_EQ(ReadFile(ListFile(CV_IPRANGES_FILE)),
              "#\n# Trawlmark - IP Address Range Definitions\n#\n\n10.0.0.50, 10.0.0.10\n");
}

// An octet above 255 in a range entry stays as typed and OK is refused with the field's
// name and the range; mended, the entry is taken.
TEST_F(DiscoveryOptionsTest, RangeEntryRefusesAnOctetAbove255)
{
    uitest::MessageBoxRecorder boxes;
    boxes.Expect();
    IPRangeSubDlg entry(nullptr);
    entry.EnsureInit();
    auto* last = entry.Control<QLineEdit>(IPRangeSubDlg::IDC_SECOND_ADDRESS);
    entry.Control<QLineEdit>(IPRangeSubDlg::IDC_FIRST_ADDRESS)->setText("10.0.0.1");
    last->setText("10.0.0.300");
    // Accept reports the dialog's result, which is still IDCANCEL because the refused OK has not
    // closed it.
    EXPECT_EQ(ModalScript::Accept(entry), uikit::IDCANCEL) << "refused, still open";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Ending Range: each of the four numbers must be between 0 and 255 (not 10.0.0.300).");
    EXPECT_EQ(boxes.Boxes()[0].title, "Edit IP Address Range");
    EXPECT_EQ(last->text(), "10.0.0.300");
    last->setText("10.0.0.30");
    // The same dialog accepts the mended text, so a refusal leaves it fully usable.
    EXPECT_EQ(ModalScript::Accept(entry), uikit::IDOK);
    EXPECT_EQ(entry.SecondAddress(), CV_IPv4(10, 0, 0, 30));
}

TEST_F(DiscoveryOptionsTest, HostEditorSavesItemsInOrderWithAnEmptyOne)
{
    {
        CIPHostList seed(folder_, "Trawlmark");
        seed.AddHost("10.0.0.7");
        // The two leading blanks belong to the entry; they are shown in the editor and come back
        // in the saved file.
        seed.AddHost("  clock.example");
        ASSERT_EQ(seed.Save(), 0);
    }
    ModalScript script;
    script.Then([](QDialog& d) {
        auto& editor = dynamic_cast<CIPHostListDlg&>(d);
        auto* list = editor.Control<QListWidget>(CIPHostListDlg::IDC_LIST);
        EXPECT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), "  clock.example") << "leading blanks kept";
        editor.Control<QPushButton>(CIPHostListDlg::IDC_ADD)->click();
        EXPECT_EQ(list->count(), 3);
        EXPECT_TRUE(list->item(2)->flags() & Qt::ItemIsEditable);
        // The item from the first Add stays empty on purpose; only the second one, at index 3,
        // gets a text.
        editor.Control<QPushButton>(CIPHostListDlg::IDC_ADD)->click();
        list->item(3)->setText("203.0.113.10");
        list->clearSelection();
        list->item(0)->setSelected(true);
        // Removing item 0 leaves the indented name, the empty item and the new address. The empty
        // item is saved as a blank line between the other two.
        editor.Control<QPushButton>(CIPHostListDlg::IDC_DELETE)->click();
        return ModalScript::Accept(editor);
    });
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_HOST_LIST)->click();
    EXPECT_EQ(ReadFile(ListFile(CV_IPHOSTS_FILE)),
              "#\n# Trawlmark - Specific IP Address Host Definitions\n#\n\n  clock.example\n\n203.0.113.10\n");
}

// Add opens the new item's editor as a framed box the person sees at once, whole and in
// view (the list scrolls to it), with the focus: what is typed shows, Enter takes it.
TEST_F(DiscoveryOptionsTest, HostEditorAddShowsItsEditorAtOnce)
{
    CIPHostList hosts(folder_, "Trawlmark");
    for (int i = 1; i <= 12; ++i)
        hosts.AddHost("10.0.0." + std::to_string(i));
    CIPHostListDlg editor(nullptr, hosts);
    uitest::UserDriver user(editor);
    auto* list = user.Control<QListWidget>(CIPHostListDlg::IDC_LIST);
    user.Click(CIPHostListDlg::IDC_ADD);
    ASSERT_EQ(list->count(), 13);
    // The cast gives null when the focus is on anything other than a line edit, and the message
    // then names the widget that has it.
    auto* edit = qobject_cast<QLineEdit*>(user.Focus());
    ASSERT_NE(edit, nullptr) << "the focus is on " << uitest::Describe(user.Focus());
    EXPECT_TRUE(list->isAncestorOf(edit));
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->hasFrame()) << "a box to type into, not a bare caret on white";
    EXPECT_TRUE(uitest::GetsItsSizeHint(edit));
    // An item's editor is a child of the viewport, so its geometry can be compared with the
    // viewport's rectangle directly.
    EXPECT_TRUE(list->viewport()->rect().contains(edit->geometry())) << "in view";
    uitest::SaveShot(editor, "host_list_add");
    user.Type(QStringLiteral("clock.example.org"));
    EXPECT_EQ(edit->text(), QStringLiteral("clock.example.org"));
    user.Enter();
    EXPECT_EQ(list->item(12)->text(), QStringLiteral("clock.example.org"));
    EXPECT_TRUE(editor.isVisible()) << "Enter ends the edit, not the dialog";
    user.Ok();
    // The dialog was given this list by the caller, and OK is what brings the edited items into
    // it.
    ASSERT_EQ(hosts.Entries().size(), 13u);
    EXPECT_EQ(hosts.Entries()[12].host, "clock.example.org");
}

// The list file is Latin-1 text: a typed host with a character outside that set is refused
// at Save with a box naming its line, the editor stays with that host open for editing, and
// the list keeps what it held (never a host with '?' in it).
TEST_F(DiscoveryOptionsTest, HostEditorRefusesACharacterOutsideLatin1)
{
    CIPHostList hosts(folder_, "Trawlmark");
    hosts.AddHost("10.0.0.7");
    CIPHostListDlg editor(nullptr, hosts);
    uitest::UserDriver user(editor);
    uitest::MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    auto* list = user.Control<QListWidget>(CIPHostListDlg::IDC_LIST);
    user.Click(CIPHostListDlg::IDC_ADD);
    user.Type(QStringLiteral("clock"));
    // A key no keyboard code names reaches the edit as its text, as an input method gives it.
    QTest::sendKeyEvent(QTest::Click, user.Focus(), Qt::Key_unknown, QStringLiteral("\u20ac"), Qt::NoModifier);
    // Ends the item's edit, so the text is in the list before OK checks it. The item itself may
    // hold the character; it is saving that refuses it.
    user.Enter();
    ASSERT_EQ(list->item(1)->text(), QStringLiteral("clock\u20ac"));
    user.Ok();
    EXPECT_TRUE(editor.isVisible()) << "Save took a host the file cannot hold";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.startsWith(QStringLiteral("The host on line 2 holds a character outside the Latin-1")))
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(hosts.Entries(), (std::vector<HostEntry>{{CV_IPv4(10, 0, 0, 7), "10.0.0.7"}})) << "nothing taken";
    // The person did not click the item again, so an editor that has the focus here was opened by
    // the refusal itself.
    auto* edit = qobject_cast<QLineEdit*>(user.Focus());
    ASSERT_NE(edit, nullptr) << "the focus is on " << uitest::Describe(user.Focus());
    EXPECT_TRUE(list->isAncestorOf(edit)) << "the refused host is open for editing";
    user.Cancel();
}

TEST_F(DiscoveryOptionsTest, HostEditorNeverWaitsForTheNameServerOnTheWindowThread)
{
    {
        CIPHostList seed(folder_, "Trawlmark");
        seed.AddHost("10.0.0.7");
        seed.AddHost("clock.example");
        ASSERT_EQ(seed.Save(), 0);
    }
    // The window's pulse: a timer on its thread.
    std::atomic<int> ticks{0};
    // The timer fires only while this thread handles events. A lookup that blocked the thread
    // would stop the ticks, and that is what the test measures.
    QTimer pulse;
    pulse.setInterval(5);
    QObject::connect(&pulse, &QTimer::timeout, [&] { ++ticks; });
    pulse.start();
    // A slow name server: it answers only once the window has ticked a few times (or
    // gives up after 3 s, which a lookup on the window's thread would always reach).
    const std::thread::id windowThread = std::this_thread::get_id();
    // The counters are atomic because the resolver may run on a thread other than the one that
    // checks them.
    std::atomic<int> lookups{0};
    std::atomic<int> lookupsOnWindowThread{0};
    // Starts far above any expected value so that the first lookup lowers it. With no lookup at
    // all it would stay at 1000, which is why the number of lookups is checked as well.
    std::atomic<int> fewestTicksDuringALookup{1000};
    // Replaces the resolver from SetUp and captures locals by reference; TearDown takes it out
    // again.
    CIPHostList::SetDefaultResolver([&](const std::string&) {
        ++lookups;
        if (std::this_thread::get_id() == windowThread)
            ++lookupsOnWindowThread;
        // Ticks are counted from the start of this lookup: if it begins at tick 7, it answers at
        // tick 10 or after three seconds.
        const int start = ticks;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ticks < start + 3 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fewestTicksDuringALookup = std::min(fewestTicksDuringALookup.load(), ticks - start);
        return std::optional<uint32_t>();
    });
    ModalScript script;
    script.Then([&](QDialog& d) {
        auto& editor = dynamic_cast<CIPHostListDlg&>(d);
        auto* list = editor.Control<QListWidget>(CIPHostListDlg::IDC_LIST);
        EXPECT_EQ(list->count(), 2);
        EXPECT_EQ(lookups, 0) << "opening the editor looks nothing up";
        editor.Control<QPushButton>(CIPHostListDlg::IDC_ADD)->click();
        list->item(2)->setText("new.example");
        return ModalScript::Accept(editor);
    });
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_HOST_LIST)->click();
    EXPECT_EQ(lookups, 2) << "each name resolved once on saving";
    EXPECT_EQ(lookupsOnWindowThread, 0);
    EXPECT_GE(fewestTicksDuringALookup, 3) << "the window's timers ran during every lookup";
    EXPECT_EQ(ReadFile(ListFile(CV_IPHOSTS_FILE)),
              "#\n# Trawlmark - Specific IP Address Host Definitions\n#\n\n10.0.0.7\nclock.example\nnew.example\n");
}

TEST_F(DiscoveryOptionsTest, ListThatCannotBeSavedIsReported)
{
    // A plain file where the list's folder should be: the folder cannot be created.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder_)));
    {
        QFile blocker(QString::fromStdString(folder_ + "/Trawlmark"));
        // Opening for writing creates the empty file, and leaving the block closes it before the
        // dialog tries to save.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    MessageBoxRecorder boxes;
    boxes.Expect(uikit::IDOK);
    ModalScript script;
    // OK is pressed with no change made. The save is attempted all the same, and so the failure
    // shows up.
    script.Then([](QDialog& d) { return ModalScript::Accept(d); });
    Dlg dlg(nullptr, *settings_, folder_, "Trawlmark");
    dlg.EnsureInit();
    dlg.Control<QPushButton>(Dlg::IDC_RANGE_LIST)->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box must name the full path of the file that could not be written; indexOf gives -1 when
    // the path is not in the text.
    EXPECT_NE(boxes.Boxes()[0].text.indexOf(QString::fromStdString(ListFile(CV_IPRANGES_FILE))), -1)
        << boxes.Boxes()[0].text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_ICONERROR);
}

}  // namespace
