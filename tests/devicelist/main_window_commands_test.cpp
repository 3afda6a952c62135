// The main window's clicks on devices offscreen, over devices put straight into the device
// list: a left click on a busy device is refused, a right click opens the device menu and
// its choice runs, a right click on a header fills the detail list and opens no menu.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "corvalink/devicelist.h"
#include "gui_app.h"
#include "main_window_fixture.h"
#include "temp_home.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "trawlmark/shell/controls/treectrlex.h"
#include "trawlmark/devicelist/devicecommands.h"
#include "trawlmark/shell/regconfigtrawlmark.h"
#include "trawlmark/shell/trawlmarkapp.h"
#include "trawlmark/shell/trawlmarkdlg.h"
#include "trawlmark/verification/verification.h"
#include "uikit_script.h"

namespace {


std::shared_ptr<CNetAppliance> ListedClock(uint8_t last, const char* name)
{
    auto d = std::make_shared<CNetAppliance>(2048);
    const uint8_t mac[6] = {0x02, 0x51, 0x0A, 0x0C, 0x00, last};
    d->SetMacAddress(mac);
    d->ShortId = CNetAppliance::ShortIdOf(mac);
    d->DeviceId = 1;
    d->FamilyGroupName = "Jpx Multifunction Display";
    d->ModelDescription = "JPX-200";
    d->DeviceName = name;
    d->ResetReplyEvents();
    for (uint16_t id : {CV_REPLY_SEQUENCE_0, CV_REPLY_SEQUENCE_1, CV_REPLY_ANNOUNCEMENT})
        d->ReplyEvents[id].Set();
    EXPECT_EQ(CV_InsertItem(d), 0);
    return d;
}

// Chooses the item of that text in the next popup menu, or closes the menu without a
// choice when there is no such item; `seen` tells whether a menu came up.
void ChooseFromNextMenu(const QString& text, bool& seen, QStringList& offered)
{
    QTimer::singleShot(50, [text, &seen, &offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen = true;
        QAction* wanted = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            offered << action->text();
            if (action->text() == text)
                wanted = action;
        }
        if (!wanted) {
            menu->close();
            return;
        }
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

using MainWindowCommandsTest = uitest::MainWindowFixture;

TEST_F(MainWindowCommandsTest, ClicksOnDevicesAndHeaders)
{
    auto clock = ListedClock(1, "lobby");
    clock->SetPassword("remembered");
    CTrawlmarkDlg dlg;
    dlg.EnsureInit();
    dlg.show();
    dlg.UpdateDeviceTree();
    CTreeCtrlEx* tree = dlg.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* product = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem* item = product->child(0);
    ASSERT_EQ(item->text(0), "lobby");

    // A pending verification refuses the left click.
    ASSERT_NE(trawlmark::AddValidation(nullptr, clock, trawlmark::VALIDATE_ANNOUNCE, 10, 5, 120, "pending"), nullptr);
    {
        uitest::MessageBoxRecorder boxes;
        boxes.Expect();
        dlg.OnNMClickTree(item);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, trawlmark::kNotAccessibleVerifying);
        EXPECT_EQ(dlg.SelectedDevice(), clock);
    }
    ASSERT_TRUE(trawlmark::ActiveValidationList()->ClearAllValidations());

    // A right click on the device: its menu, and the choice runs.
    {
        uitest::MessageBoxRecorder boxes;  // none
        bool seen = false;
        QStringList offered;
        ChooseFromNextMenu("Forget memorized password", seen, offered);
        dlg.OnNMRClickTree(tree->visualItemRect(item).center());
        EXPECT_TRUE(seen);
        EXPECT_EQ(offered, (QStringList{"Properties", "Network Configuration", "Device Settings", "Set Password",
                                        "Set Time/Date", "Status",
                                        "Reboot Device", "Set To Default Configuration", "Forget memorized password"}));
        EXPECT_TRUE(clock->GetPassword().empty());
    }

    // A right click on a header: the detail list, no menu.
    {
        bool seen = false;
        QStringList offered;
        ChooseFromNextMenu(QString(), seen, offered);
        dlg.OnNMRClickTree(tree->visualItemRect(product).center());
        QTest::qWait(150);
        EXPECT_FALSE(seen);
        EXPECT_EQ(dlg.DetailList()->GetItemCount(), 1);
    }
}

}  // namespace
