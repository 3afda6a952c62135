// The rows of the subnet and range editors, the lists rebuilt from them, and the
// status-window map.
#include "trawlmark/iplists/iplisteditors.h"
#include "trawlmark/shell/statuswindowmap.h"

#include <gtest/gtest.h>

#include <QObject>

namespace {

// Checks how editor rows become stored lists and come back as rows, and how the status-window map
// follows its windows. Rows are pairs of addresses; the rebuild functions replace a list's content
// with them, and SubnetRowsOf and RangeRowsOf read it back. A subnet loses its host bits on the
// way in, while a range is stored untouched even when reversed. The map test is one sequence on
// one map, so its steps depend on their order.
TEST(SubnetRowsTest, AddedRowShowsTheAddressAsEnteredAndSavesMasked)
{
    const uint32_t entered = CV_IPv4(10, 20, 30, 40);
    const uint32_t mask = CV_IPv4(255, 255, 0, 0);
    std::vector<AddressPairRow> rows = {{entered, mask}};
    EXPECT_EQ(RowAddressText(rows[0].first), "10.20.30.40");

    CIPSubnetList list;
    RebuildSubnetList(list, rows);
    ASSERT_EQ(list.Count(), 1u);
    const SubnetEntry e = list.Entries()[0];
    EXPECT_EQ(e.network, CV_IPv4(10, 20, 0, 0));
    EXPECT_EQ(e.mask, mask);
    EXPECT_EQ(e.prefixLength, 16);
    EXPECT_EQ(e.ToText(), "10.20.0.0/16");
    // Reopened, the editor shows the masked address.
    EXPECT_EQ(SubnetRowsOf(list), (std::vector<AddressPairRow>{{CV_IPv4(10, 20, 0, 0), mask}}));
}

TEST(SubnetRowsTest, RebuildKeepsOrderAndReplacesTheOldEntries)
{
    CIPSubnetList list;
    list.AddSubnet(CV_IPv4(1, 2, 3, 0), CV_IPv4(255, 255, 255, 0));
    RebuildSubnetList(list, {{CV_IPv4(192, 168, 5, 77), CV_IPv4(255, 255, 255, 0)},
                             {CV_IPv4(172, 16, 0, 0), CV_IPv4(255, 240, 0, 0)},
                             {CV_IPv4(10, 0, 0, 0), CV_IPv4(255, 0, 255, 0)}});  // gaps: counted byte by byte
    const std::vector<SubnetEntry> e = list.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].ToText(), "192.168.5.0/24");
    // 255 gives eight set bits and 240 (binary 11110000) four more, hence 12.
    EXPECT_EQ(e[1].ToText(), "172.16.0.0/12");
    EXPECT_EQ(e[2].prefixLength, 16);
}

TEST(SubnetRowsTest, EditStartsFromTheMatchingEntryAndShowsTheMaskedAddress)
{
    CIPSubnetList list;
    list.AddSubnet(CV_IPv4(10, 20, 30, 40), CV_IPv4(255, 255, 0, 0));
    // The row as added (unmasked) still finds its entry.
    const AddressPairRow row{CV_IPv4(10, 20, 30, 40), CV_IPv4(255, 255, 0, 0)};
    EXPECT_EQ(SubnetEditStart(list, row), (AddressPairRow{CV_IPv4(10, 20, 0, 0), CV_IPv4(255, 255, 0, 0)}));
    // A row without an entry (edited before) opens with its own addresses.
    const AddressPairRow edited{CV_IPv4(10, 9, 0, 0), CV_IPv4(255, 255, 0, 0)};
    EXPECT_EQ(SubnetEditStart(list, edited), edited);
    // An edited row is masked at once, unlike an added one, which keeps its typed address until
    // the list is rebuilt.
    EXPECT_EQ(EditedSubnetRow(CV_IPv4(10, 9, 8, 7), CV_IPv4(255, 255, 255, 0)),
              (AddressPairRow{CV_IPv4(10, 9, 8, 0), CV_IPv4(255, 255, 255, 0)}));
}

TEST(RangeRowsTest, ReversedRangeIsKeptAsEntered)
{
    CIPRangeList list;
    RebuildRangeList(list, {{CV_IPv4(10, 0, 0, 50), CV_IPv4(10, 0, 0, 10)}, {CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 9)}});
    const std::vector<RangeEntry> e = list.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, CV_IPv4(10, 0, 0, 50));
    EXPECT_EQ(e[0].last, CV_IPv4(10, 0, 0, 10));
    EXPECT_TRUE(e[0].EndsBelowStart());
    EXPECT_EQ(RangeRowsOf(list)[1], (AddressPairRow{CV_IPv4(10, 0, 0, 1), CV_IPv4(10, 0, 0, 9)}));
    // A range has no mask to apply, so editing starts from the row exactly as it stands.
    EXPECT_EQ(RangeEditStart(list, RangeRowsOf(list)[1]), RangeRowsOf(list)[1]);
}

TEST(ListSaveFailureTest, NamesTheFile)
{
    EXPECT_NE(ListSaveFailureText("/x/Trawlmark/ipranges.cfg", CV_IPLIST_NO_FOLDER).find("/x/Trawlmark/ipranges.cfg"),
              std::string::npos);
    // Looks for the number alone, so the wording around it may change.
    EXPECT_NE(ListSaveFailureText("f", CV_IPLIST_NO_FILE).find("254"), std::string::npos);
}

TEST(StatusWindowMapTest, FindOrCreateAndWindowLifetime)
{
    StatusWindowMap map;
    EXPECT_FALSE(map.Contains(7));
    StatusWindowMap::Entry& e = map.Lookup(7);
    EXPECT_TRUE(map.Contains(7));
    EXPECT_EQ(e.open, 0);
    EXPECT_EQ(e.window, nullptr);
    // Asking for the window of 8 inserts an entry as well; that is why the size below is 2.
    EXPECT_EQ(map.OpenWindow(8), nullptr);
    EXPECT_EQ(map.Size(), 2u) << "a lookup inserts a zeroed entry";

    auto* window = new QObject;
    map.MarkOpen(7, window);
    EXPECT_EQ(map.OpenWindow(7), window);
    map.MarkClosed(7);
    EXPECT_EQ(map.OpenWindow(7), nullptr);

    // Marked open once more, so that the window is destroyed while its entry still refers to it.
    map.MarkOpen(7, window);
    delete window;  // destroyed without clearing its entry
    EXPECT_EQ(map.OpenWindow(7), nullptr);
    EXPECT_EQ(map.Lookup(7).open, 0) << "a vanished window closes its entry";
    // MarkClosed must not insert, in contrast to Lookup and OpenWindow.
    map.MarkClosed(99);  // no entry: nothing
    EXPECT_FALSE(map.Contains(99));
}

}  // namespace
