/*
 * Checks the rules behind the shell's controls as plain calculations, without creating a widget:
 * anchor placement, list order, cell editing, progress captions and layout, and the look of tree
 * items. Several tests loop over a table whose rows pair inputs with an exact expected result, and
 * a trace names the row that failed. The cell rule and progress model tests instead drive one
 * object through a sequence of calls, so later expectations depend on the state that earlier lines
 * left. Moving or inserting a call there changes what the following lines prove.
 */
#include "trawlmark/shell/controls/anchors.h"
#include "trawlmark/shell/controls/cellrules.h"
#include "trawlmark/shell/controls/listsort.h"
#include "trawlmark/shell/controls/progressmodel.h"
#include "trawlmark/shell/controls/treelook.h"

#include <gtest/gtest.h>

namespace {

using shellctl::AnchorRect;
using shellctl::AnchorShares;

struct AnchorCase {
    const char* name;
    AnchorShares shares;
    // How much wider and higher the window is than when the rectangle was recorded; negative when
    // it has shrunk.
    int dx, dy;
    AnchorRect expected;  // from the recorded rectangle {10, 20, 110, 70}
};

TEST(AnchorArithmetic, MovesAndGrowsByTruncatedShares)
{
    const AnchorRect recorded{10, 20, 110, 70};
    // The percentages are move x, move y, grow x, grow y. A move share shifts both edges and a
    // grow share shifts only the far one: the first row gives left 10 + 50 = 60 and right 110 + 50
    // + 50 = 210. At -3 and 50 % the product is -1.5, which must become -1 (left 9); rounding down
    // would give 8.
    const AnchorCase cases[] = {
        {"right pane, 100 wider", AnchorShares::FromPercent(50, 0, 50, 100), 100, 0, {60, 20, 210, 70}},
        {"left pane, 100 wider", AnchorShares::FromPercent(0, 0, 50, 100), 100, 0, {10, 20, 160, 70}},
        {"fills the window", AnchorShares::FromPercent(0, 0, 100, 100), 40, 30, {10, 20, 150, 100}},
        {"bottom edge button", AnchorShares::FromPercent(0, 100, 0, 0), 40, 30, {10, 50, 110, 100}},
        {"corner button", AnchorShares::FromPercent(100, 100, 0, 0), 40, 30, {50, 50, 150, 100}},
        {"3 pixels at 50 % is 1", AnchorShares::FromPercent(50, 50, 0, 0), 3, 3, {11, 21, 111, 71}},
        {"toward zero when smaller", AnchorShares::FromPercent(50, 50, 0, 0), -3, -3, {9, 19, 109, 69}},
        // Shift and growth are truncated each on its own: 1 + 1, not 3.
        {"each product truncated", AnchorShares::FromPercent(50, 0, 50, 0), 3, 0, {11, 20, 112, 70}},
        {"a third of 100", AnchorShares::FromPercent(33, 0, 33, 0), 100, 0, {43, 20, 176, 70}},
        {"no change", AnchorShares::FromPercent(50, 50, 50, 50), 0, 0, recorded},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shellctl::PlaceAnchor(recorded, c.shares, c.dx, c.dy), c.expected);
    }
}

TEST(AnchorArithmetic, SizingBackReturnsToTheRecordedPlace)
{
    const AnchorRect recorded{7, 9, 57, 39};
    const AnchorShares shares = AnchorShares::FromPercent(33, 67, 25, 75);
    // The result for d is thrown away on purpose: a zero change must give the recorded rectangle
    // exactly, whatever sizes were computed before. This would fail if PlaceAnchor carried a
    // truncated remainder from one call to the next.
    for (const int d : {1, 7, 99, 250, -5}) {
        (void)shellctl::PlaceAnchor(recorded, shares, d, d);
        EXPECT_EQ(shellctl::PlaceAnchor(recorded, shares, 0, 0), recorded);
    }
}

struct CompareCase {
    QString a, b;
    // Compared for equality, so the sign alone is not enough: the function has to return exactly
    // -1, 0 or 1.
    int expected;
};

TEST(ListSort, ComparesTextsByteWiseAndCaseSensitively)
{
    // The first differing byte decides: 'Z' (0x5A) comes before 'a' (0x61), and '1' before '9'
    // whatever digits follow. The bytes must compare as unsigned, because 0xE9 taken as a signed
    // char would be negative and sort before 'z'. Those rows use fromLatin1 since a lone 0xE9 byte
    // is not valid UTF-8, which a plain literal would be read as.
    const CompareCase cases[] = {
        {"A", "a", -1},          // upper case before lower case
        {"a", "A", 1},
        {"a", "b", -1},
        {"Clock", "Clock", 0},
        {"Zulu", "alpha", -1},
        {"10", "9", -1},         // no idea of numbers
        {"10.0.0.10", "10.0.0.9", -1},
        {"ab", "abc", -1},       // a prefix sorts first
        {"", "a", -1},
        {QString::fromLatin1("z"), QString::fromLatin1("\xE9"), -1},    // Latin-1 bytes above ASCII
        {QString::fromLatin1("\xE9"), QString::fromLatin1("\xFC"), -1},
        {QString::fromLatin1("\xFF"), QString::fromLatin1("\xE9"), 1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE((c.a + " vs " + c.b).toStdString());
        EXPECT_EQ(shellctl::CompareItemTexts(c.a, c.b), c.expected);
    }
}

TEST(ListSort, RowOrderIsStableBothWays)
{
    const int keys[] = {2, 1, 2, 0, 1};
    // Receives row numbers, not keys, and looks the keys up itself.
    auto compare = [&](int a, int b) { return keys[a] < keys[b] ? -1 : (keys[a] > keys[b] ? 1 : 0); };
    // Rows 1 and 4 share key 1, rows 0 and 2 share key 2, and equal rows stay in row order in both
    // directions. Descending is therefore not the ascending result reversed, which would give 2,
    // 0, 4, 1, 3.
    EXPECT_EQ(shellctl::SortedRowOrder(5, true, compare), (std::vector<int>{3, 1, 4, 0, 2}));
    EXPECT_EQ(shellctl::SortedRowOrder(5, false, compare), (std::vector<int>{0, 2, 1, 4, 3}));
    EXPECT_TRUE(shellctl::SortedRowOrder(0, true, compare).empty());
}

TEST(CellRules, ItemListsOnlyOnComboColumns)
{
    shellctl::CellEditorRules rules;
    rules.SetColumnKind(1, shellctl::EDITOR_EDIT);
    rules.SetColumnKind(2, shellctl::EDITOR_COMBO);
    const QStringList choices{"ON", "OFF"};

    // -1 means refused and 0 means stored. A refused call must not leave an entry behind, which
    // the next line checks.
    EXPECT_EQ(rules.SetCellItemList(0, 1, &choices, 1), -1);
    EXPECT_FALSE(rules.HasOptions(0, 1));
    EXPECT_EQ(rules.SetCellItemList(0, 5, &choices, 1), -1);  // a column without a kind

    ASSERT_EQ(rules.SetCellItemList(0, 2, &choices, shellctl::CellOptions::CHOICES_ONLY), 0);
    EXPECT_EQ(rules.OptionsOf(0, 2).choices, choices);
    EXPECT_TRUE(rules.OptionsOf(0, 2).ChoicesOnly());

    // Null keeps the choices and still sets the flags.
    ASSERT_EQ(rules.SetCellItemList(0, 2, nullptr, shellctl::CellOptions::READ_ONLY), 0);
    EXPECT_EQ(rules.OptionsOf(0, 2).choices, choices);
    EXPECT_TRUE(rules.OptionsOf(0, 2).ReadOnly());
    // Flags are replaced, not merged: setting READ_ONLY has dropped the CHOICES_ONLY given
    // earlier.
    EXPECT_FALSE(rules.OptionsOf(0, 2).ChoicesOnly());

    // The cell's own list is not copied onto itself.
    shellctl::CellOptions& own = rules.Options(0, 2);
    ASSERT_EQ(rules.SetCellItemList(0, 2, &own.choices, 0), 0);
    EXPECT_EQ(rules.OptionsOf(0, 2).choices, choices);

    // Cells are kept apart.
    EXPECT_TRUE(rules.OptionsOf(1, 2).choices.isEmpty());
    // The read through OptionsOf just above has created nothing. Only Options, which hands out a
    // reference that can be changed, adds an entry, so code that merely asks should use OptionsOf.
    EXPECT_FALSE(rules.HasOptions(1, 2));
    rules.Options(1, 2);  // looking a cell up creates its entry
    EXPECT_TRUE(rules.HasOptions(1, 2));
}

TEST(CellRules, KindsOtherThanTheThreeEditNothing)
{
    shellctl::CellEditorRules rules;
    rules.SetColumnKind(0, 7);
    rules.SetColumnKind(1, shellctl::EDITOR_DIALOG);
    // The kind is kept as it was given, even an unknown 7; it is EditorOf that turns unknown
    // kinds, and columns never set such as 9, into EDITOR_NONE.
    EXPECT_EQ(rules.KindOf(0), 7);
    EXPECT_EQ(rules.EditorOf(0), shellctl::EDITOR_NONE);
    EXPECT_EQ(rules.EditorOf(1), shellctl::EDITOR_DIALOG);
    EXPECT_EQ(rules.EditorOf(9), shellctl::EDITOR_NONE);
}

struct ComboCase {
    const char* name;
    QStringList choices;
    std::uint32_t flags;
    QString cellText;
    bool open;
    bool choicesOnly;
    // Index into the choices, or -1 when none is selected.
    int selected;
    QString editText;
};

TEST(CellRules, ComboOpensAsTheCellsFlagsSay)
{
    using O = shellctl::CellOptions;
    const QStringList onOff{"ON", "OFF"};
    // With CHOICES_ONLY, a text that is not found falls back to index 0, and a difference in case
    // counts as not found. An empty list has no index 0, so it gives -1. Without the flag nothing
    // is selected and the cell's text goes into the edit field instead. READ_ONLY wins over
    // CHOICES_ONLY: the editor stays shut and choicesOnly is reported false.
    const ComboCase cases[] = {
        {"text among the choices", onOff, O::CHOICES_ONLY, "OFF", true, true, 1, ""},
        {"text not among them: first", onOff, O::CHOICES_ONLY, "HOLD", true, true, 0, ""},
        {"exact match only", onOff, O::CHOICES_ONLY, "off", true, true, 0, ""},
        {"no choices at all", {}, O::CHOICES_ONLY, "ON", true, true, -1, ""},
        {"editable keeps the text", onOff, 0, "HOLD", true, false, -1, "HOLD"},
        {"read-only opens nothing", onOff, O::READ_ONLY | O::CHOICES_ONLY, "ON", false, false, -1, ""},
    };
    for (const ComboCase& c : cases) {
        SCOPED_TRACE(c.name);
        const shellctl::ComboSetup setup = shellctl::ComboSetupFor({c.choices, c.flags}, c.cellText);
        EXPECT_EQ(setup.open, c.open);
        EXPECT_EQ(setup.choicesOnly, c.choicesOnly);
        EXPECT_EQ(setup.selected, c.selected);
        EXPECT_EQ(setup.editText, c.editText);
        // The choices are compared only for a combo that opens; what the setup holds for a
        // read-only cell is left unchecked.
        if (c.open) {
            EXPECT_EQ(setup.choices, c.choices);
        }
    }
}

TEST(CellRules, ValidationAcceptsZeroAndOneOnly)
{
    // Both 0 and 1 are accepted, so the result must not be treated as a plain true or false;
    // values on either side of the pair are refused.
    EXPECT_TRUE(shellctl::ValidationAccepts(0));
    EXPECT_TRUE(shellctl::ValidationAccepts(1));
    EXPECT_FALSE(shellctl::ValidationAccepts(2));
    EXPECT_FALSE(shellctl::ValidationAccepts(-1));
}

TEST(ProgressCaption, PercentIsRoundedAndGuarded)
{
    struct Case { int pos, lower, upper, percent; };
    // The share is measured from the lower bound: 25 in 10..40 is 15 of 30, so 50. For 2 of 3,
    // 66.67 + 0.5 is cut to 67. An empty range would divide by zero, and the reversed one, -15 /
    // -10, would come out as 150 %, so both must give 0.
    const Case cases[] = {
        {0, 0, 100, 0}, {50, 0, 100, 50}, {100, 0, 100, 100},
        {1, 0, 3, 33}, {2, 0, 3, 67},       // + 0.5, then truncated
        {1, 0, 200, 1},                     // 0.5 + 0.5
        {3, 0, 6000, 0}, {25, 10, 40, 50},
        {5, 10, 10, 0}, {5, 20, 10, 0},     // lower not below upper
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " in " << c.lower << ".." << c.upper);
        EXPECT_EQ(shellctl::ProgressPercent(c.pos, c.lower, c.upper), c.percent);
    }
    EXPECT_EQ(shellctl::ProgressCaption("Updating Schedule...", 50), "Updating Schedule... [50%]");
}

TEST(ProgressModel, CaptionChangesOnlyWithThePercentage)
{
    shellctl::ProgressModel model("Saving");
    EXPECT_EQ(model.Caption(), "Saving");
    EXPECT_FALSE(model.SetPos(0));  // the last shown percentage starts at 0
    EXPECT_EQ(model.Caption(), "Saving");
    EXPECT_TRUE(model.SetPos(50));
    EXPECT_EQ(model.Caption(), "Saving [50%]");
    EXPECT_FALSE(model.SetPos(50));
    EXPECT_TRUE(model.SetPos(100));
    EXPECT_EQ(model.Caption(), "Saving [100%]");
    // Going back to 0 counts as a change from 100, so the caption now shows [0%], unlike the first
    // SetPos(0), which left it bare.
    EXPECT_TRUE(model.SetPos(0));
    EXPECT_EQ(model.Caption(), "Saving [0%]");
}

TEST(ProgressModel, StepsThroughACallerSetRange)
{
    shellctl::ProgressModel model("Fetching");
    // SetStep returns the step it replaces, which shows that a new model steps by 10.
    EXPECT_EQ(model.SetStep(1), 10);
    model.SetRange(0, 12);
    for (int i = 0; i < 6; ++i) model.StepIt();
    EXPECT_EQ(model.Position(), 6);
    EXPECT_EQ(model.Caption(), "Fetching [50%]");
    for (int i = 0; i < 10; ++i) model.StepIt();
    EXPECT_EQ(model.Position(), 12);  // held at the upper bound
    EXPECT_EQ(model.Caption(), "Fetching [100%]");

    model.SetRange(6000, 0);  // given the wrong way round
    EXPECT_EQ(model.Lower(), 0);
    EXPECT_EQ(model.Upper(), 6000);
    model.SetPos(7000);
    EXPECT_EQ(model.Position(), 6000);
    model.SetPos(-5);
    EXPECT_EQ(model.Position(), 0);
    // This is the largest int, so 5999 plus the step does not fit in one. The bound has to be
    // applied without first forming that sum as an int.
    model.SetStep(2147483647);
    model.SetPos(5999);
    model.StepIt();  // no overflow past the bound
    EXPECT_EQ(model.Position(), 6000);
}

TEST(ProgressLayout, RowsOfTextBarAndButton)
{
    // Margins and gaps are 10. The text row ends at 26, so the reserved area starts at 36; it is
    // 68 wide and ends at 310, hence starts at 242. The bar stops 10 before it, at 232, and is
    // inset by 2 at top and bottom (38 to 56).
    const shellctl::ProgressLayout layout = shellctl::LayoutProgress(16, 60, 16, 2, 2);
    EXPECT_EQ(layout.text, (shellctl::ProgressRect{10, 10, 310, 26}));
    EXPECT_EQ(layout.reserved, (shellctl::ProgressRect{242, 36, 310, 58}));  // 60 + 4*2 by 16 + 3*2
    EXPECT_EQ(layout.bar, (shellctl::ProgressRect{10, 38, 232, 56}));
    EXPECT_EQ(layout.clientWidth, 320);
    EXPECT_EQ(layout.clientHeight, 16 + 22 + 30);
}

TEST(TreeLook, DecidesWhoDrawsAnItemAndHow)
{
    QFont treeFont("Sans", 9);
    QFont entryFont("Serif", 12);
    entryFont.setWeight(QFont::Light);
    // The colour number keeps red in its lowest byte, so 0x0000FF must come out as QColor(255, 0,
    // 0), not blue.
    const shellctl::ColorFont red{0x0000FF, std::nullopt};
    // The default colour stands for the tree's own window text, black here, while the font still
    // comes from the entry.
    const shellctl::ColorFont plainWithFont{shellctl::kDefaultTextColor, entryFont};

    shellctl::ItemLookInput in;
    in.treeFont = treeFont;
    in.windowText = Qt::black;
    in.window = Qt::white;

    EXPECT_FALSE(shellctl::ResolveItemLook(in).own);  // no entry: the tree draws it

    in.entry = &red;
    shellctl::ItemLook look = shellctl::ResolveItemLook(in);
    ASSERT_TRUE(look.own);
    EXPECT_EQ(look.text, QColor(255, 0, 0));
    EXPECT_EQ(look.font.family(), treeFont.family());
    EXPECT_EQ(look.background, QColor(Qt::white));

    in.entry = &plainWithFont;
    in.bold = true;
    look = shellctl::ResolveItemLook(in);
    EXPECT_EQ(look.text, QColor(Qt::black));
    EXPECT_EQ(look.font.family(), entryFont.family());
    EXPECT_EQ(look.font.weight(), QFont::Bold);  // 700 whatever the entry says

    // Back to the entry that was drawn by its own look above, so that the refusals below can come
    // only from the selection or the drop highlight.
    in.entry = &red;
    in.bold = false;
    in.selected = true;
    in.treeHasFocus = true;
    EXPECT_FALSE(shellctl::ResolveItemLook(in).own);  // the normal highlight shows
    in.selected = false;
    in.dropHighlighted = true;
    EXPECT_FALSE(shellctl::ResolveItemLook(in).own);
    in.dropHighlighted = false;
    in.selected = true;
    in.treeHasFocus = false;
    look = shellctl::ResolveItemLook(in);
    ASSERT_TRUE(look.own);  // own colour on the window colour
    EXPECT_EQ(look.text, QColor(255, 0, 0));
    EXPECT_EQ(look.background, QColor(Qt::white));
}

}  // namespace
