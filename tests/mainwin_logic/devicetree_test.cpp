// The device tree and the detail list as the main window keeps them.
#include "fake_tree_view.h"
#include "trawlmark/devicelist/devicetree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Builds a device that the tree shows in its plain state: announced, ready, at a network address
// that gets the default colour 0x000000, with transport 1, which the detail list shows as
// "Unicast". Tests overwrite single fields afterwards, so changing a default here shifts the
// expected texts and colours of several of them.
DeviceSnapshot Device(uint32_t family, uint32_t product, uint32_t shortId, const std::string& group,
                      const std::string& model, const std::string& name)
{
    DeviceSnapshot d;
    d.family = family;
    d.product = product;
    d.shortId = shortId;
    d.familyGroupName = group;
    d.modelDescription = model;
    d.deviceName = name;
    d.announced = true;
    d.ready = true;
    d.ipAddress = 0x0A000001;  // 10.0.0.1
    d.interfaceKind = DeviceInterfaceKind::Network;
    d.transport = 1;
    d.firmware = {4, 3, 1};
    return d;
}

// googletest makes a new fixture object for each test, so the model and the view start empty and
// edits to devices_ do not carry over. SetUp fills in the devices only; a test has to call Update
// itself before there are nodes or items to look at.
class DeviceTreeTest : public ::testing::Test {
protected:
    // Two families; the second has two products, one of them with two devices.
    void SetUp() override
    {
        // The order matters twice. Tests pick devices by index (0 lobby, 1 server b, 2 server tc,
        // 3 Server a), and the list is unsorted on purpose: family 2048 comes before 4 and "server
        // b" before "Server a", so the tree's sorting can be told apart from the list's own order.
        devices_ = {
            Device(2048, 1, 0x0A0B0C01, "Jpx Multifunction Display", "JPX-200", "lobby"),
            Device(4, 1, 0x0A0B0C02, "NTP Server", "NTP-100", "server b"),
            Device(4, 2, 0x0A0B0C03, "NTP Server", "NTP-TC", "server tc"),
            Device(4, 1, 0x0A0B0C04, "NTP Server", "NTP-100", "Server a"),
        };
    }

    // Returns 0 when the model has no such node, so comparing with 0 is how tests check that an
    // item is absent. Headers are looked up with the unused keys left at 0: level 0 needs the
    // family only, level 1 the family and product, level 2 all three.
    DeviceTreeItem ItemOf(uint8_t level, uint32_t family, uint32_t product = 0, uint32_t shortId = 0) const
    {
        const DeviceTreeNode* n = model_.FindTreeNode(level, family, product, shortId);
        return n ? n->item : 0;
    }

    // The devices play the part of the list handed over on each tick. model_ keeps the item
    // handles that view_ gave out, so a test must pass the same view to every call on this model.
    std::vector<DeviceSnapshot> devices_;
    DeviceTreeModel model_;
    FakeTreeView view_;
};

TEST_F(DeviceTreeTest, BuildsSortedHeadersAndDevicesUnderThem)
{
    model_.Update(devices_, view_, 0);
    // The families are ordered by their text and not by number: "Jpx..." comes first although 2048
    // is greater than 4. Each level is indented by two more spaces.
    EXPECT_EQ(view_.Dump(),
              "Jpx Multifunction Display\n"
              "  JPX-200\n"
              "    lobby\n"
              "NTP Server\n"
              "  NTP-100\n"
              "    Server a\n"
              "    server b\n"
              "  NTP-TC\n"
              "    server tc\n");
    // One node per item: 2 families, 3 products, 4 devices; all tree nodes with count 0.
    EXPECT_EQ(model_.Nodes().size(), 9u);
    // Row nodes live in the same list as tree nodes but appear only once a detail list is filled,
    // so after a bare Update the whole list is of the tree kind.
    for (const DeviceTreeNode& n : model_.Nodes()) {
        EXPECT_EQ(n.kind, DeviceTreeNode::KIND_TREE);
        EXPECT_EQ(n.count, 0);
        EXPECT_TRUE(view_.Exists(n.item));
    }
    // Goes from identity to item and back to the node, so both lookups must agree on the same
    // entry.
    const DeviceTreeNode* dev = model_.FindByItem(ItemOf(2, 4, 1, 0x0A0B0C04));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->level, DeviceTreeNode::LEVEL_DEVICE);
    EXPECT_EQ(dev->device, 0x0A0B0C04u);
}

TEST_F(DeviceTreeTest, RepeatedTicksAddNothing)
{
    model_.Update(devices_, view_, 0);
    const std::string before = view_.Dump();
    // The second call gets identical input. It must recognise the nodes it already has, and the
    // zero textChanges shows that an unchanged text is not written to the view again.
    const TreeUpdateResult again = model_.Update(devices_, view_, 0);
    EXPECT_EQ(again.itemsAdded, 0);
    EXPECT_EQ(view_.Dump(), before);
    EXPECT_EQ(model_.Nodes().size(), 9u);
    EXPECT_EQ(view_.textChanges, 0);
}

TEST_F(DeviceTreeTest, OnlyAnnouncedDevicesGetItemsAndItalicUntilReady)
{
    devices_[0].announced = false;  // heard of, but not announced since Discover
    devices_[1].announced = false;
    // Either flag is enough for an item: device 0 has neither and gets none, while device 1 has
    // this one alone and is shown. Its font depends on ready, which is a separate matter.
    devices_[1].downloadAnnounced = true;  // heard only through the download protocol
    devices_[1].ready = false;
    model_.Update(devices_, view_, 0);
    // Device 0 is the only one of family 2048, so neither its item nor its headers may be made.
    EXPECT_EQ(ItemOf(2, 2048, 1, 0x0A0B0C01), 0u);
    EXPECT_EQ(ItemOf(0, 2048), 0u) << "no header without a device to show";
    const DeviceTreeItem download = ItemOf(2, 4, 1, 0x0A0B0C02);
    ASSERT_NE(download, 0u);
    EXPECT_TRUE(view_.Get(download).italic);
    EXPECT_FALSE(view_.Get(ItemOf(2, 4, 1, 0x0A0B0C04)).italic);

    // Only ready changes here and announced stays false, so the italic font must follow ready
    // alone. The handle from before is reused, which also shows that the item was updated in
    // place.
    devices_[1].ready = true;
    model_.Update(devices_, view_, 0);
    EXPECT_FALSE(view_.Get(download).italic);
}

TEST_F(DeviceTreeTest, RebootedDeviceTurnsItalicWhileSilentAndBackWhenItAnswers)
{
    model_.Update(devices_, view_, 0);
    const DeviceTreeItem item = ItemOf(2, 4, 1, 0x0A0B0C02);
    ASSERT_FALSE(view_.Get(item).italic);
    const std::string before = view_.Dump();

    // Reboot re-arms the announcement: silent, not ready, its item stays in place.
    devices_[1].announced = false;
    // With both flags off this device would get no item if it were new, but it already has one.
    // Being silent only changes the font; taking an item out is left to Cleanup.
    devices_[1].ready = false;
    model_.Update(devices_, view_, 0);
    EXPECT_TRUE(view_.Get(item).italic);
    EXPECT_EQ(view_.Dump(), before) << "nothing added, nothing moved";
    EXPECT_FALSE(view_.Get(ItemOf(2, 4, 1, 0x0A0B0C04)).italic) << "the others keep their font";

    devices_[1].announced = true;
    devices_[1].ready = true;
    model_.Update(devices_, view_, 0);
    EXPECT_FALSE(view_.Get(item).italic);
}

TEST_F(DeviceTreeTest, ItemTextFollowsTheNameHeadersKeepTheFirstText)
{
    model_.Update(devices_, view_, 0);
    const DeviceTreeItem item = ItemOf(2, 4, 1, 0x0A0B0C02);
    // A comparison that ignores case, such as the one used for sorting, would call "server b" and
    // "Server B" equal and leave the old text standing.
    devices_[1].deviceName = "Server B";  // differs only in case: still a change
    devices_[3].modelDescription = "renamed model";
    devices_[3].familyGroupName = "renamed family";
    model_.Update(devices_, view_, 0);
    EXPECT_EQ(view_.Get(item).text, "Server B");
    EXPECT_EQ(ItemOf(2, 4, 1, 0x0A0B0C02), item) << "the item keeps its place";
    EXPECT_EQ(view_.Get(ItemOf(1, 4, 1)).text, "NTP-100");
    EXPECT_EQ(view_.Get(ItemOf(0, 4)).text, "NTP Server");
    // One change is the renamed device. The new model and family texts of device 3 must not reach
    // the view, since a header keeps the text it was created with; copying them would raise this
    // count.
    EXPECT_EQ(view_.textChanges, 1);
}

TEST_F(DeviceTreeTest, AutoExpandLevels)
{
    struct Case {
        int level;
        bool familyExpanded;
        bool productExpanded;
    };
    // Each level gets its own model and view, so nothing expanded in one case can show up in the
    // next. Level 0 leaves all closed, 1 opens families, 2 opens products as well.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
        DeviceTreeModel model;
        FakeTreeView view;
        model.Update(devices_, view, c.level);
        const DeviceTreeNode* f = model.FindTreeNode(0, 4);
        const DeviceTreeNode* p = model.FindTreeNode(1, 4, 1);
        ASSERT_TRUE(f && p);
        EXPECT_EQ(view.Get(f->item).expanded, c.familyExpanded) << "level " << c.level;
        EXPECT_EQ(view.Get(p->item).expanded, c.productExpanded) << "level " << c.level;
    }
}

TEST_F(DeviceTreeTest, ReportButtonFamilies)
{
    for (uint32_t family : {2051u, 2067u, 2070u, 2048u, 4u, 2068u}) {
        DeviceTreeModel model;
        FakeTreeView view;
        const TreeUpdateResult r = model.Update({Device(family, 1, 1, "g", "m", "n")}, view, 0);
        EXPECT_EQ(r.showReportButton, family == 2051 || family == 2067 || family == 2070) << family;
        // Three items come into being here (family, product and device), yet the result is 1:
        // itemsAdded counts device items and leaves the headers out.
        EXPECT_EQ(r.itemsAdded, 1);
        // Once the item exists, later ticks do not ask again.
        EXPECT_FALSE(model.Update({Device(family, 1, 1, "g", "m", "n")}, view, 0).showReportButton);
    }
}

TEST(DeviceItemColorTest, ByAddressAndInterface)
{
    using K = DeviceInterfaceKind;
    struct Case {
        uint32_t ip;
        K kind;
        uint32_t color;
    };
    // The table fixes which rule wins. Link-local 169.254 beats the interface kind; UsbSerial then
    // beats 192.168, as 0xC0A80105 gives 0xFF6400; 192.168 beats TrueSerial, as the same address
    // gives 0x00C800; TrueSerial counts only outside both ranges. Reordering the checks in
    // DeviceItemColor would break one of these rows.
    const Case cases[] = {
        {0xA9FE0102, K::Network, 0x0000FF},    {0xA9FE0102, K::UsbSerial, 0x0000FF},
        {0xA9FE0102, K::TrueSerial, 0x0000FF}, {0xA9FE0102, K::None, 0x0000FF},
        {0xC0A80105, K::UsbSerial, 0xFF6400},  {0xC0A80105, K::Network, 0x00C800},
        {0xC0A80105, K::TrueSerial, 0x00C800}, {0xC0A80105, K::None, 0x00C800},
        {0x0A000001, K::UsbSerial, 0xFF6400},  {0x0A000001, K::TrueSerial, 0xCC3299},
        {0x0A000001, K::Network, 0x000000},    {0x0A000001, K::None, 0x000000},
        {0xA9FF0000, K::Network, 0x000000},  // 169.255: not link-local
        {0xC0A90000, K::Network, 0x000000},  // 192.169: not 192.168
        {0x00000000, K::None, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceItemColor(c.ip, c.kind), c.color) << std::hex << c.ip << " kind " << int(c.kind);
}

TEST_F(DeviceTreeTest, ItemColourIsSetEveryTick)
{
    devices_[0].ipAddress = 0xA9FE0001;
    model_.Update(devices_, view_, 0);
    const DeviceTreeItem item = ItemOf(2, 2048, 1, 0x0A0B0C01);
    EXPECT_EQ(view_.Get(item).color, 0x0000FFu);
    // The item exists by now, so the new colour can only appear if Update sets it on existing
    // items too, not just when it creates them.
    devices_[0].ipAddress = 0xC0A80001;
    model_.Update(devices_, view_, 0);
    EXPECT_EQ(view_.Get(item).color, 0x00C800u);
}

TEST_F(DeviceTreeTest, CleanupRemovesEmptyHeadersOnly)
{
    model_.Update(devices_, view_, 0);
    // One of two devices of NTP-100: both headers stay.
    model_.Cleanup(4, 1, 0x0A0B0C02, view_);
    EXPECT_EQ(view_.Dump(),
              "Jpx Multifunction Display\n  JPX-200\n    lobby\n"
              "NTP Server\n  NTP-100\n    Server a\n  NTP-TC\n    server tc\n");
    // The last device of NTP-100: its product header goes, the family stays.
    model_.Cleanup(4, 1, 0x0A0B0C04, view_);
    EXPECT_EQ(view_.Dump(), "Jpx Multifunction Display\n  JPX-200\n    lobby\n"
                            "NTP Server\n  NTP-TC\n    server tc\n");
    // The header must be gone from the model as well as from the view. A node left behind would
    // hold the handle of a removed item, and a returning device could be put under it.
    EXPECT_EQ(ItemOf(1, 4, 1), 0u);
    // The last product of the family: both headers go.
    model_.Cleanup(4, 2, 0x0A0B0C03, view_);
    EXPECT_EQ(view_.Dump(), "Jpx Multifunction Display\n  JPX-200\n    lobby\n");
    // What is left is one family, one product and one device.
    EXPECT_EQ(model_.Nodes().size(), 3u);
    for (const DeviceTreeNode& n : model_.Nodes())
        EXPECT_TRUE(view_.Exists(n.item)) << "every remaining node has its item";
    // A device without an item: nothing happens.
    model_.Cleanup(4, 2, 0x0A0B0C03, view_);
    // Family 2048 and product 1 do exist here, only the device does not. A miss must end the work
    // before the headers are looked at, and these still have "lobby" below them.
    model_.Cleanup(2048, 1, 0x99, view_);
    EXPECT_EQ(view_.Count(), 3u);
}

TEST_F(DeviceTreeTest, CleanupKeepsRowNodesAndOtherFamilies)
{
    model_.Update(devices_, view_, 0);
    model_.PopulateDetailList(*model_.FindTreeNode(1, 4, 1), devices_);
    // The nine tree nodes are subtracted, which leaves the rows: product 1 of family 4 has two
    // devices and so gets two.
    const size_t rows = model_.Nodes().size() - 9;
    EXPECT_EQ(rows, 2u);
    // "lobby" is alone in its product and family, so this single call removes three tree nodes
    // from the list that also holds the row nodes. The rows must come through that untouched.
    model_.Cleanup(2048, 1, 0x0A0B0C01, view_);
    EXPECT_EQ(model_.FindTreeNode(0, 2048), nullptr);
    EXPECT_NE(model_.FindTreeNode(0, 4), nullptr);
    size_t rowNodes = 0;
    for (const DeviceTreeNode& n : model_.Nodes())
        rowNodes += n.kind == DeviceTreeNode::KIND_ROW;
    EXPECT_EQ(rowNodes, 2u) << "rows of a dropped device stay until the list is refilled";
}

TEST_F(DeviceTreeTest, FamilyHeaderListsProductsWithCounts)
{
    model_.Update(devices_, view_, 0);
    const DetailList list = model_.PopulateDetailList(*model_.FindTreeNode(0, 4), devices_);
    ASSERT_EQ(list.columns.size(), 2u);
    EXPECT_EQ(list.columns[0].title, "Device Group");
    EXPECT_EQ(list.columns[0].width, 200);
    EXPECT_EQ(list.columns[1].title, "Count");
    EXPECT_EQ(list.columns[1].width, 100);
    ASSERT_EQ(list.rows.size(), 2u);
    // The count is the number of devices under the product: "server b" and "Server a" for NTP-100,
    // "server tc" for NTP-TC.
    EXPECT_EQ(list.rows[0].cells, (std::vector<std::string>{"NTP-100", "2"}));
    EXPECT_EQ(list.rows[1].cells, (std::vector<std::string>{"NTP-TC", "1"}));
    EXPECT_FALSE(list.rows[0].shortId.has_value()) << "family rows name no device";
}

TEST_F(DeviceTreeTest, ProductHeaderListsDevicesInListOrder)
{
    // Device 3 gets its own transport and firmware so that the two rows cannot be mixed up
    // unnoticed. The parts 10 and 200 check that version numbers are printed in full, without
    // padding or cutting.
    devices_[3].transport = 4;
    devices_[3].firmware = {1, 10, 200};
    model_.Update(devices_, view_, 0);
    const DetailList list = model_.PopulateDetailList(*model_.FindTreeNode(1, 4, 1), devices_);
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[0].title, "Name");
    EXPECT_EQ(list.columns[1].title, "Firmware");
    EXPECT_EQ(list.columns[1].width, 80);
    EXPECT_EQ(list.columns[2].title, "Located");
    ASSERT_EQ(list.rows.size(), 2u);
    // Rows follow the order of devices_, where "server b" is at index 1 and "Server a" at 3, while
    // the tree shows them the other way round. The names have no device ID behind them because
    // family 4 is not one of the suffix families.
    EXPECT_EQ(list.rows[0].cells, (std::vector<std::string>{"server b", "4.3.1", "Unicast"}));
    EXPECT_EQ(list.rows[1].cells, (std::vector<std::string>{"Server a", "1.10.200", "Multicast"}));
    EXPECT_EQ(list.rows[1].shortId, 0x0A0B0C04u);
    // The device has a tree node and a row node with the same short ID, so the search has to check
    // the kind as well.
    const DeviceTreeNode* row = nullptr;
    for (const DeviceTreeNode& n : model_.Nodes())
        if (n.kind == DeviceTreeNode::KIND_ROW && n.device == 0x0A0B0C04)
            row = &n;
    ASSERT_NE(row, nullptr);
    // Rows are numbered from 0, so the second device has row 1. Its count is 1, unlike tree nodes,
    // which carry 0.
    EXPECT_EQ(row->row, 1);
    EXPECT_EQ(row->count, 1);
    EXPECT_EQ(row->level, DeviceTreeNode::LEVEL_DEVICE);
}

TEST_F(DeviceTreeTest, RefillingReplacesTheRowNodes)
{
    model_.Update(devices_, view_, 0);
    model_.PopulateDetailList(*model_.FindTreeNode(1, 4, 1), devices_);
    // Both lists have two rows, so a refill that forgot to drop the old ones would leave four row
    // nodes.
    model_.PopulateDetailList(*model_.FindTreeNode(0, 4), devices_);
    size_t rowNodes = 0;
    for (const DeviceTreeNode& n : model_.Nodes())
        rowNodes += n.kind == DeviceTreeNode::KIND_ROW;
    EXPECT_EQ(rowNodes, 2u);  // the two product rows of the family list only
    // A device node clicked by mistake lists nothing.
    const DetailList none = model_.PopulateDetailList(*model_.FindTreeNode(2, 4, 1, 0x0A0B0C04), devices_);
    EXPECT_TRUE(none.columns.empty());
    EXPECT_TRUE(none.rows.empty());
    // Only the rows go; the nine tree nodes have to survive.
    model_.ClearRows();
    EXPECT_EQ(model_.Nodes().size(), 9u);
}

TEST(DetailTextTest, DeviceIdSuffixFamilies)
{
    // The number shown is the low 16 bits of the short ID in decimal: 0x0A0B0C0D gives 0x0C0D,
    // which is 12 * 256 + 13 = 3085.
    for (uint32_t family : {512u, 1024u, 2053u, 2067u, 2068u, 2070u})
        EXPECT_EQ(DetailDeviceName(family, "kq", 0x0A0B0C0D), "kq (Device ID: 3085)") << family;  // 0x0C0D
    for (uint32_t family : {1u, 4u, 2048u, 2051u, 2069u, 2072u})
        EXPECT_EQ(DetailDeviceName(family, "kq", 0x0A0B0C0D), "kq") << family;
}

TEST(DetailTextTest, LocatedTexts)
{
    // Values are matched whole and not bit by bit: 3 has a text of its own, but 5, which is 1 and
    // 4 together, has none, and neither does 0x20 although 48 contains that bit.
    const std::pair<uint8_t, const char*> cases[] = {{1, "Unicast"}, {2, "Broadcast"}, {3, "Uni/Broadcast"},
                                                     {4, "Multicast"}, {16, "USB"},      {48, "Serial"},
                                                     {0, "???"},       {5, "???"},       {0x20, "???"}};
    // The cast to int makes a failure print the number; a uint8_t would be streamed as a
    // character.
    for (const auto& [transport, text] : cases)
        EXPECT_STREQ(LocatedText(transport), text) << int(transport);
}

}  // namespace

// Case is folded wherever two texts differ, also after a long shared prefix; a shorter
// text sorts before the longer one it begins; texts equal but for case keep byte order.
TEST(TreeTextLessTest, OrdersByFoldedTextThenLengthThenBytes)
{
    // Most pairs are listed both ways round, so that "less" cannot hold in both directions. Digits
    // compare as characters: "10" sorts before "9". In "Clock_" against "clock[" the folded texts
    // first differ at the last character, where '[' (0x5B) precedes '_' (0x5F); the capital C
    // would decide only if the folded texts were equal, as it does for "Clock" and "clock".
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"Master Clock 10", "master clock 9", true},  {"master clock 9", "Master Clock 10", false},
        {"hall A", "Hall b", true},                   {"Hall b", "hall A", false},
        {"Zeta", "alpha", false},                     {"alpha", "Zeta", true},
        {"clock", "clock 2", true},                   {"clock 2", "clock", false},
        {"Clock", "clock", true},                     {"clock", "Clock", false},
        {"same", "same", false},                      {"", "a", true},
        {"Clock_", "clock[", false},                  {"clock[", "Clock_", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TreeTextLess(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
}

namespace {

// The control's own sorted insertion: before the first child whose text sorts after the
// new one.
size_t WalkedPosition(const std::vector<std::string>& texts, const std::string& text)
{
    size_t at = 0;
    // Equal texts are stepped over, so a new text lands behind its equals: "a" into {"a", "b"}
    // gives 1. The walk stops at the first greater text even when the list is out of order: "b"
    // into {"zeta", "a"} gives 0. That is why a plain binary search would not give the same answer
    // after a rename.
    while (at < texts.size() && !TreeTextLess(text, texts[at]))
        ++at;
    return at;
}

}  // namespace

// Every place the kept texts give equals the walk over the children, through insertions,
// renames that put the texts out of order (and back) and removals.
TEST(SortedChildTextsTest, PlaceEqualsTheControlsWalkThroughRenamesAndRemovals)
{
    // The pool is small and has pairs that differ only in case, texts that begin other texts, and
    // the empty text. With 3000 steps the lists fill with duplicates, so ties come up often.
    const std::vector<std::string> pool = {"", "a", "A", "b", "B", "clock", "Clock", "clock 2", "clock10", "zeta",
                                           "Zeta", "hall b", "Hall B", "hall"};
    std::vector<std::string> reference;
    SortedChildTexts kept;
    // The fixed seed makes every run take the same steps, so a step number in a failure message
    // can be reproduced.
    uint32_t seed = 12345;
    const auto next = [&seed](size_t n) {
        // A linear congruential generator that relies on unsigned wrap-around. The result is taken
        // from the upper half because the low bits of such a generator repeat after short periods.
        // n must not be 0.
        seed = seed * 1103515245u + 12345u;
        return static_cast<size_t>((seed >> 16) % n);
    };
    for (int step = 0; step < 3000; ++step) {
        const size_t op = next(10);
        const std::string& text = pool[next(pool.size())];
        // Six of ten draws insert, two rename and two erase, so the list grows to roughly 1200
        // texts. An empty list forces an insertion, which also keeps next(reference.size()) from
        // dividing by zero below.
        if (op < 6 || reference.empty()) {
            const size_t at = kept.InsertPosition(text);
            ASSERT_EQ(at, WalkedPosition(reference, text)) << "step " << step << " inserting '" << text << "'";
            kept.Insert(at, text);
            reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(at), text);
        } else if (op < 8) {
            const size_t at = next(reference.size());
            // A rename leaves the text at its index, as in the control, so the list may now be out
            // of order. The insertions that follow have to match the walk in that state too.
            kept.Rename(at, text);
            reference[at] = text;
        } else {
            const size_t at = next(reference.size());
            kept.Erase(at);
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // A difference in size would make the indices drawn later invalid for one of the two
        // lists, hence ASSERT, which ends the test.
        ASSERT_EQ(kept.size(), reference.size());
    }
}

// Nodes are found by their identity after removals and detail-list refills have moved
// the others, and a removed identity is not found.
TEST_F(DeviceTreeTest, NodesAreFoundAfterRemovalsAndRefillsMoveTheOthers)
{
    // The remainders spread 40 devices over families 2048 to 2050 and products 1 to 4. Family 2048
    // product 1 already has its header text "JPX-200" from "lobby", which comes first in the list.
    for (uint32_t i = 0; i < 40; ++i)
        devices_.push_back(Device(2048 + i % 3, 1 + i % 4, 0x0B000000 + i, "group " + std::to_string(i % 3),
                                  "model " + std::to_string(i % 4), "device " + std::to_string(i)));
    model_.Update(devices_, view_, 0);
    model_.PopulateDetailList(*model_.FindTreeNode(0, 4), devices_);
    // Every third device means i % 3 == 0, which is each added device of family 2048. Only "lobby"
    // stays there, so the product header comparison further down meets no device whose model
    // differs from the kept header text.
    for (uint32_t i = 0; i < 40; i += 3)
        model_.Cleanup(2048 + i % 3, 1 + i % 4, 0x0B000000 + i, view_);
    // The header is looked up again because the removals may have moved it. Rows are then refilled
    // and cleared so that the node list shifts in more than one way before the lookups.
    model_.PopulateDetailList(*model_.FindTreeNode(1, 4, 1), devices_);
    model_.ClearRows();
    model_.Cleanup(4, 2, 0x0A0B0C03, view_);
    for (const DeviceSnapshot& d : devices_) {
        const bool removed = (d.shortId >= 0x0B000000 && (d.shortId - 0x0B000000) % 3 == 0) ||
                             d.shortId == 0x0A0B0C03;
        const DeviceTreeNode* n = model_.FindTreeNode(2, d.family, d.product, d.shortId);
        if (removed) {
            EXPECT_EQ(n, nullptr) << d.deviceName;
            continue;
        }
        ASSERT_NE(n, nullptr) << d.deviceName;
        // Comparing the view's text with the device's name catches a lookup that returns a
        // neighbour's node after the moves; a check for non-null alone would pass.
        EXPECT_EQ(view_.ItemText(n->item), d.deviceName);
        const DeviceTreeNode* product = model_.FindTreeNode(1, d.family, d.product);
        ASSERT_NE(product, nullptr) << d.deviceName;
        EXPECT_EQ(view_.ItemText(product->item), d.modelDescription);
    }
    EXPECT_EQ(model_.FindTreeNode(1, 4, 2), nullptr) << "its last device went";
}

// Many devices dropped at once leave the tree and the nodes that dropping them one by one
// leaves: whole products and families go with their headers, the others stay in order,
// and the kept devices are still found (through enough removals for the node list to be
// swept). A device back after its drop gets a new item.
TEST(DeviceTreeDropTest, ManyAtOnceLeavesWhatOneByOneLeaves)
{
    std::vector<DeviceSnapshot> all;
    std::vector<DeviceTreeKey> dropped;
    // As 7 and 600 share no factor, (i * 7) % 600 gives 600 different names in scattered order, so
    // items are inserted in the middle and not just at the end. The family comes from i % 3 too,
    // so the devices kept are those of family 2048 except product 2: 200 - 40 = 160.
    for (uint32_t i = 0; i < 600; ++i) {
        const uint32_t family = 2048 + i % 3;
        const uint32_t product = 1 + i % 5;
        all.push_back(Device(family, product, 0x0C000000 + i, "group " + std::to_string(family),
                             "model " + std::to_string(product), "unit " + std::to_string((i * 7) % 600)));
        // Family 2050 whole, product 2 of every family whole, and two devices of three
        // of the rest.
        if (family == 2050 || product == 2 || i % 3 != 0)
            dropped.push_back({family, product, 0x0C000000 + i});
    }
    DeviceTreeModel atOnce, oneByOne;
    FakeTreeView atOnceView, oneByOneView;
    atOnce.Update(all, atOnceView, 0);
    oneByOne.Update(all, oneByOneView, 0);
    // The whole list goes in one call here, against one call per device for the other model. Both
    // should end with 165 items: 160 devices, four products and one family.
    atOnce.Cleanup(dropped, atOnceView);
    for (const DeviceTreeKey& d : dropped)
        oneByOne.Cleanup(d.family, d.product, d.shortId, oneByOneView);
    EXPECT_EQ(atOnceView.Dump(), oneByOneView.Dump());
    EXPECT_EQ(atOnceView.Dump().find("group 2050"), std::string::npos);
    // Products run from 1 to 5 and devices are called "unit", so no other text can contain "model
    // 2".
    EXPECT_EQ(atOnceView.Dump().find("model 2"), std::string::npos);
    const std::vector<DeviceTreeNode> nodes = atOnce.Nodes();
    ASSERT_EQ(nodes.size(), oneByOne.Nodes().size());
    // Equal totals rule out items left over without a node; the loop below rules out nodes whose
    // item is gone.
    EXPECT_EQ(nodes.size(), atOnceView.Count()) << "one node per item";
    for (const DeviceTreeNode& n : nodes)
        EXPECT_TRUE(atOnceView.Exists(n.item));
    for (const DeviceSnapshot& d : all) {
        const bool gone = std::any_of(dropped.begin(), dropped.end(),
                                      [&](const DeviceTreeKey& k) { return k.shortId == d.shortId; });
        const DeviceTreeNode* n = atOnce.FindTreeNode(DeviceTreeNode::LEVEL_DEVICE, d.family, d.product, d.shortId);
        // Compares in both directions: a dropped device must not be found, and a kept one must be.
        // The lookup by short ID alone has to give the same answer, which works because the short
        // IDs are all different.
        ASSERT_EQ(n == nullptr, gone) << d.deviceName;
        EXPECT_EQ(atOnce.FindByShortId(d.shortId) == nullptr, gone) << d.deviceName;
        if (n) {
            EXPECT_EQ(atOnceView.ItemText(n->item), d.deviceName);
        }
    }
    // One back: its headers and item anew, in their places.
    atOnce.Update({all[2]}, atOnceView, 0);
    // Index 2 is family 2050, product 3. That whole family went in the drop, so this update has to
    // make the family, the product and the device anew in both models.
    oneByOne.Update({all[2]}, oneByOneView, 0);
    EXPECT_EQ(atOnceView.Dump(), oneByOneView.Dump());
    EXPECT_NE(atOnce.FindTreeNode(DeviceTreeNode::LEVEL_DEVICE, all[2].family, all[2].product, all[2].shortId),
              nullptr);
}
