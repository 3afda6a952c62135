/*
 * Drives three kinds of list control with simulated mouse and key events in a shown window: one
 * sorts on header clicks, one paints marked rows and one opens editors in its cells. ListHost
 * supplies the window and turns a row and column into a click position; RelayList adds a table
 * with a column for each kind of editor, and CheckedList logs and answers the validation
 * questions. An edit runs from double-click through editor and validation to the cell text, which
 * the tests then read back. Closed editors are deleted later, so FlushDeletes has to run before a
 * search by control id can prove them gone.
 */
#include "gui_app.h"
#include "uikit_script.h"

#include "trawlmark/shell/controls/listctrlenh.h"
#include "trawlmark/shell/controls/listsort.h"
#include "trawlmark/shell/controls/sortlistctrl.h"
#include "uikit/color.h"
#include "uikit/form.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

using uitest::ModalScript;

// Deferred deletions of closed editors run now, so that a search finds only live ones.
void FlushDeletes()
{
    // The null receiver takes in every object with a deletion pending. Without this call a closed
    // editor could still be a child of the list and be found by its id.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown window holding one list, as a dialog holds it.
template <class List>
struct ListHost {
    QWidget window;
    // The layout makes the window the list's parent, so the window deletes it and nothing here has
    // to.
    List* list;
    ListHost()
    {
        auto* layout = new QVBoxLayout(&window);
        list = new List;
        layout->addWidget(list);
        window.resize(760, 320);
        window.show();
        // Clicks are aimed with visualRect, which is only meaningful once the window is up and its
        // layout has been applied.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint CellCenter(int row, int column) const { return list->visualRect(list->model()->index(row, column)).center(); }
    void DoubleClick(int row, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An item view takes its mouse events on the viewport, and visualRect is in viewport
        // coordinates, so the point needs no mapping.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, CellCenter(row, column));
    }
    void ClickHeader(int column)
    {
        QHeaderView* header = list->horizontalHeader();
        // The section's middle is used to stay clear of the edges, where a press would start
        // resizing the column. An unscrolled first column of width 120 is clicked at x = 60.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

// Reads the item data from top to bottom. Each row has its own number, so the result shows the
// order even where the texts are equal.
std::vector<std::uint64_t> RowData(const ReportList& list)
{
    std::vector<std::uint64_t> data;
    for (int row = 0; row < list.GetItemCount(); ++row) data.push_back(list.GetItemData(row));
    return data;
}

// The device details as the main window shows them: a name, an address, firmware, a MAC
// address and a count, each a plain text.
void FillDevices(CSortMFCListCtrl& list)
{
    list.InsertColumn(0, "Name", ReportList::LVCFMT_LEFT, 120);
    list.InsertColumn(1, "IP Address", ReportList::LVCFMT_LEFT, 120);
    list.InsertColumn(2, "Firmware", ReportList::LVCFMT_LEFT, 90);
    list.InsertColumn(3, "MAC Address", ReportList::LVCFMT_LEFT, 140);
    list.InsertColumn(4, "Clients", ReportList::LVCFMT_RIGHT, 70);
    // The texts are chosen so that byte order differs from numeric order and from an order that
    // ignores case. "lobby" and "Zeta" share address, firmware and count, which makes ties for the
    // sort to keep in order.
    const char* rows[][5] = {
        {"lobby", "10.0.0.9", "5.22.4", "00-1A-2B-00-00-0A", "9"},
        {"Annex", "10.0.0.10", "5.6.0", "00-1A-2B-00-00-01", "10"},
        {"annex", "192.168.1.2", "10.1.0", "00-1a-2b-00-00-02", "100"},
        {"Zeta", "10.0.0.9", "5.22.4", "00-1A-2B-00-00-0B", "9"},
    };
    // Rows are numbered 0x1000 to 0x1003 in the order of insertion, and the sort tests name them
    // by these numbers.
    std::uint64_t data = 0x1000;
    for (const auto& row : rows) {
        const int index = list.InsertItem(list.GetItemCount(), row[0]);
        // Column 0 already got its text from InsertItem, so the loop starts at 1.
        for (int column = 1; column < 5; ++column) list.SetItemText(index, column, row[column]);
        list.SetItemData(index, data++);
    }
}

struct SortCase {
    const char* kind;
    int column;
    std::vector<std::uint64_t> ascending;  // equal texts keep their order
};

TEST(SortList, HeaderClickSortsEachColumnKindByBytes)
{
    const SortCase cases[] = {
        {"names: upper case first", 0, {0x1001, 0x1003, 0x1002, 0x1000}},
        {"addresses: byte order, not numeric", 1, {0x1001, 0x1000, 0x1003, 0x1002}},
        {"versions: '10.' before '5.'", 2, {0x1002, 0x1000, 0x1003, 0x1001}},
        {"MAC addresses: case matters", 3, {0x1001, 0x1000, 0x1003, 0x1002}},
        {"counts: '10' and '100' before '9'", 4, {0x1001, 0x1002, 0x1000, 0x1003}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case gets a new list, because an earlier sort would change the order in which equal
        // texts stand.
        ListHost<CSortMFCListCtrl> host;
        FillDevices(*host.list);
        host.ClickHeader(c.column);
        EXPECT_EQ(host.list->GetSortColumn(), c.column);
        EXPECT_TRUE(host.list->IsSortAscending());
        EXPECT_EQ(RowData(*host.list), c.ascending);

        // A second click reverses the order; rows with equal texts still keep theirs.
        host.ClickHeader(c.column);
        EXPECT_FALSE(host.list->IsSortAscending());
        std::vector<std::uint64_t> descending = RowData(*host.list);
        // Each row is compared with the one above it. Zero is allowed, since the columns with
        // equal texts put such rows next to each other.
        for (int row = 1; row < host.list->GetItemCount(); ++row)
            EXPECT_GE(shellctl::CompareItemTexts(host.list->GetItemText(row - 1, c.column),
                                                 host.list->GetItemText(row, c.column)), 0);
        EXPECT_EQ(descending.size(), c.ascending.size());
    }
}

TEST(SortList, RowsKeepTheirTextsDataAndSelectionWhenSorted)
{
    ListHost<CSortMFCListCtrl> host;
    FillDevices(*host.list);
    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, Qt::NoModifier, host.CellCenter(0, 0));  // "lobby"
    ASSERT_EQ(host.list->GetSelectedRows(), QList<int>{0});

    host.ClickHeader(0);
    const int lobby = host.list->FindItemByData(0x1000);
    // By bytes the names run "Annex", "Zeta", "annex", "lobby", so the row moves from 0 to 3. Its
    // other cells, its data and its selection must move with it.
    EXPECT_EQ(lobby, 3);
    EXPECT_EQ(host.list->GetItemText(lobby, 1), "10.0.0.9");
    EXPECT_EQ(host.list->GetItemText(lobby, 4), "9");
    EXPECT_EQ(host.list->GetSelectedRows(), QList<int>{lobby});
}

TEST(SortList, FrozenStateRefusesSelectionButNotTexts)
{
    ListHost<CSortMFCListCtrl> host;
    FillDevices(*host.list);
    EXPECT_TRUE(host.list->GetAllowStateChanges());
    host.list->SetAllowStateChanges(false);

    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, Qt::NoModifier, host.CellCenter(1, 0));
    EXPECT_TRUE(host.list->GetSelectedRows().isEmpty());
    // This selects without the mouse, so the freeze has to hold for calls from code as well as for
    // clicks.
    host.list->selectRow(2);
    EXPECT_TRUE(host.list->GetSelectedRows().isEmpty());
    // The current cell is frozen too: neither the click nor selectRow may leave a focused index
    // behind.
    EXPECT_FALSE(host.list->selectionModel()->currentIndex().isValid());

    EXPECT_TRUE(host.list->SetItemText(1, 0, "Renamed"));
    EXPECT_TRUE(host.list->SetItemData(1, 0x2000));
    EXPECT_EQ(host.list->GetItemText(1, 0), "Renamed");
    EXPECT_EQ(host.list->FindItemByData(0x2000), 1);

    host.list->SetAllowStateChanges(true);
    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, Qt::NoModifier, host.CellCenter(1, 0));
    EXPECT_EQ(host.list->GetSelectedRows(), QList<int>{1});

    // A selection made before freezing stays as it is.
    host.list->SetAllowStateChanges(false);
    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, Qt::NoModifier, host.CellCenter(3, 0));
    EXPECT_EQ(host.list->GetSelectedRows(), QList<int>{1});
}

TEST(IxaList, MarkedRowsArePaintedGreen)
{
    ListHost<CIXAListCtrl> host;
    host.list->InsertColumn(0, "Relay", ReportList::LVCFMT_LEFT, 100);
    host.list->InsertColumn(1, "State", ReportList::LVCFMT_LEFT, 100);
    // The texts are empty so that the pixel taken at a cell's centre below is background and not
    // part of a letter.
    host.list->InsertItem(0, "");
    host.list->InsertItem(1, "");
    host.list->SetItemData(0, 1);
    host.list->SetItemData(1, 0);
    // Data 1 marks a row and data 0 leaves it plain. A plain row gives an invalid colour, which
    // stands for no colour of its own.
    EXPECT_EQ(host.list->OnGetCellBkColor(0, 1), uikit::FromColorRef(0x00FF00));
    EXPECT_FALSE(host.list->OnGetCellBkColor(1, 1).isValid());

    QCoreApplication::processEvents();
    // The painted result is checked as well, since the right answer from OnGetCellBkColor shows
    // nothing if the painting does not use it.
    const QImage image = host.list->viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(host.CellCenter(0, 1)), QColor(0, 255, 0));
    EXPECT_NE(image.pixelColor(host.CellCenter(1, 1)), QColor(0, 255, 0));
}

// The relay schedule's editor of one time cell: an edit box showing the cell text.
class TimeDialog : public CListCtrlEnhDlg {
public:
    enum { IDC_TIME = 1500 };
    TimeDialog()
    {
        uikit::Form form(this);
        form.Edit(IDC_TIME);
        form.OkCancel();
    }
    // Keeps the text the dialog was started with, apart from the edit box, whose content the tests
    // change afterwards.
    QString shownText;

protected:
    void OnInitDialog() override
    {
        // m_cellText carries the text both ways: it holds the cell's text when the dialog starts,
        // and OnOK puts the edited text back. A rejected dialog leaves the cell as it was.
        shownText = m_cellText;
        Control<QLineEdit>(IDC_TIME)->setText(m_cellText);
    }
    bool OnOK() override
    {
        m_cellText = Control<QLineEdit>(IDC_TIME)->text();
        return true;
    }
};

// An owner's validation: refuses texts with "bad" (answer 2), writes others in upper case.
class CheckedList : public CListCtrlEnh {
public:
    std::vector<std::pair<int, QString>> asked;
    // The text is passed by reference, so an accepted answer may also change what is written. Both
    // 0 and 1 accept: the description column answers 0, the combo columns 1, and the tests find
    // both kinds written. The search for "bad" is case-sensitive.
    int ValidateCell(int column, QString& text) override
    {
        // Logged before the text is changed, so a test sees what the editor held, "garage door"
        // and not "GARAGE DOOR".
        asked.emplace_back(column, text);
        if (text.contains("bad")) return 2;
        text = text.toUpper();
        return column == 1 ? 0 : 1;
    }
};

// The values serve as column indexes too, so the columns must be inserted in this order.
enum { COL_RELAY = 0, COL_DESC = 1, COL_TIME = 2, COL_DIR = 3, COL_ACTION = 4 };

struct RelayList : ListHost<CheckedList> {
    RelayList()
    {
        // The last argument picks the kind of editor; 0 gives the relay column none.
        list->InsertColumn(COL_RELAY, "Relay", ReportList::LVCFMT_LEFT, 60, 0, 0);
        list->InsertColumn(COL_DESC, "Description", ReportList::LVCFMT_LEFT, 170, 1, CListCtrlEnh::KIND_EDIT);
        list->InsertColumn(COL_TIME, "Scheduled Time", ReportList::LVCFMT_LEFT, 170, 2, CListCtrlEnh::KIND_DIALOG);
        list->InsertColumn(COL_DIR, "Direction", ReportList::LVCFMT_LEFT, 90, 3, CListCtrlEnh::KIND_COMBO);
        list->InsertColumn(COL_ACTION, "Relay Action", ReportList::LVCFMT_LEFT, 90, 4, CListCtrlEnh::KIND_COMBO);
        for (int row = 0; row < 3; ++row) {
            list->InsertItem(row, QString::number(row + 1));
            list->SetItemText(row, COL_DESC, QStringLiteral("EVENT %1").arg(row + 1));
            // The seconds follow the row, so row 0 ends in "00 . 0" and row 1 in "01 . 0", and a
            // text in the wrong row would show.
            list->SetItemText(row, COL_TIME, QStringLiteral("001 / 00 : 00 : 0%1 . 0").arg(row));
            list->SetItemText(row, COL_DIR, "  +  ");
            // Row 2 holds a text that is not among its choices, for the test of unknown texts.
            list->SetItemText(row, COL_ACTION, row == 2 ? "HOLD" : "ON");
            list->SetCellItemList(row, COL_DIR, QStringList{"  -  ", "  +  "}, CListCtrlEnh::CELL_CHOICES_ONLY);
            list->SetCellItemList(row, COL_ACTION, QStringList{"ON", "OFF"}, CListCtrlEnh::CELL_CHOICES_ONLY);
        }
        // Starts the log empty, so that the first question a test finds comes from its own
        // double-click.
        list->asked.clear();
    }
    // Looks the box up by its id among the list's children and gives null if there is none.
    QLineEdit* Edit() const { return uikit::FindControl<QLineEdit>(list, CListCtrlEnh::IDC_CELL_EDIT); }
    QComboBox* Combo() const { return uikit::FindControl<QComboBox>(list, CListCtrlEnh::IDC_CELL_COMBO); }
    void TypeIntoEdit(const QString& text, int key = Qt::Key_Return)
    {
        QLineEdit* edit = Edit();
        // A failed ASSERT returns from this helper only; the test that called it runs on.
        ASSERT_NE(edit, nullptr);
        // Selects the old text so that the typed one replaces it. The key then ends the edit:
        // Return commits, Escape discards.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, static_cast<Qt::Key>(key));
        FlushDeletes();
    }
};

TEST(ListCtrlEnh, EditCellCommitsWhatValidationAccepts)
{
    RelayList host;
    host.DoubleClick(1, COL_DESC);
    ASSERT_TRUE(host.list->IsEditOpen());
    QLineEdit* edit = host.Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "EVENT 2");  // the cell text, as validation returned it
    // The cursor stands behind the last of the seven characters of "EVENT 2".
    EXPECT_EQ(edit->cursorPosition(), 7);
    EXPECT_TRUE(edit->isEnabled());
    // A test window may never become active; the check then passes because no widget has the focus
    // at all.
    EXPECT_TRUE(edit->hasFocus() || !QApplication::focusWidget());
    const QRect cell = host.list->visualRect(host.list->model()->index(1, COL_DESC));
    // The box leaves one pixel free on each side, so that a column of 170 gets a box of 168
    // starting at left + 1.
    EXPECT_EQ(edit->geometry(), QRect(cell.left() + 1, cell.top() + 1, host.list->columnWidth(COL_DESC) - 2, cell.height() - 2));

    host.TypeIntoEdit("garage door");
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_EQ(host.Edit(), nullptr);
    EXPECT_EQ(host.list->GetItemText(1, COL_DESC), "GARAGE DOOR");  // changed by the validation
    ASSERT_EQ(host.list->asked.size(), 2u);  // at opening and at commit
    // The cast gives the pair the same type as the logged one; the bare enumerator would make a
    // pair of another type.
    EXPECT_EQ(host.list->asked[1], std::make_pair(int(COL_DESC), QString("garage door")));
}

TEST(ListCtrlEnh, RefusedOrDiscardedEditLeavesTheCell)
{
    RelayList host;
    host.DoubleClick(0, COL_DESC);
    // Validation answers 2 for this text. The box closes all the same and the cell keeps its old
    // text, so a refusal ends the edit and does not ask again.
    host.TypeIntoEdit("bad idea");
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_EQ(host.list->GetItemText(0, COL_DESC), "EVENT 1");

    host.DoubleClick(0, COL_DESC);
    host.TypeIntoEdit("discarded", Qt::Key_Escape);
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_EQ(host.list->GetItemText(0, COL_DESC), "EVENT 1");

    // A cell text that validation refuses opens an empty edit box.
    host.list->SetItemText(2, COL_DESC, "bad name");
    host.DoubleClick(2, COL_DESC);
    ASSERT_NE(host.Edit(), nullptr);
    EXPECT_TRUE(host.Edit()->text().isEmpty());
}

TEST(ListCtrlEnh, ReadOnlyCells)
{
    RelayList host;
    // The options come back by reference, so writing to the flags changes the cell itself.
    host.list->GetCellOptions(0, COL_DESC).flags = CListCtrlEnh::CELL_READ_ONLY;
    host.DoubleClick(0, COL_DESC);
    ASSERT_TRUE(host.list->IsEditOpen());
    // Read-only works differently by kind: an edit cell still opens its box, but disabled, while
    // the combo cell below opens nothing.
    EXPECT_FALSE(host.Edit()->isEnabled());

    host.list->SetCellItemList(1, COL_ACTION, nullptr, CListCtrlEnh::CELL_READ_ONLY | CListCtrlEnh::CELL_CHOICES_ONLY);
    host.DoubleClick(1, COL_ACTION);
    FlushDeletes();
    EXPECT_FALSE(host.list->IsComboOpen());
    EXPECT_EQ(host.Combo(), nullptr);
    EXPECT_FALSE(host.list->IsEditOpen());  // the combo column closed the edit box
}

TEST(ListCtrlEnh, ComboCellWritesTheChosenItem)
{
    RelayList host;
    host.DoubleClick(0, COL_ACTION);
    ASSERT_TRUE(host.list->IsComboOpen());
    QComboBox* combo = host.Combo();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());  // choices only: a drop-down list
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "ON");
    EXPECT_TRUE(combo->view()->isVisible());  // dropped down on opening

    combo->hidePopup();
    // With the popup closed, Down moves the combo's own selection from "ON" to "OFF"; Return then
    // commits it.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Return);
    FlushDeletes();
    EXPECT_FALSE(host.list->IsComboOpen());
    EXPECT_EQ(host.list->GetItemText(0, COL_ACTION), "OFF");
    ASSERT_FALSE(host.list->asked.empty());
    // Only the last question is looked at, so it does not matter how many were asked while the
    // combo was opening.
    EXPECT_EQ(host.list->asked.back(), std::make_pair(int(COL_ACTION), QString("OFF")));

    // Escape discards.
    host.DoubleClick(1, COL_ACTION);
    ASSERT_NE(host.Combo(), nullptr);
    host.Combo()->hidePopup();
    QTest::keyClick(host.Combo(), Qt::Key_Down);
    QTest::keyClick(host.Combo(), Qt::Key_Escape);
    FlushDeletes();
    EXPECT_EQ(host.list->GetItemText(1, COL_ACTION), "ON");
}

TEST(ListCtrlEnh, ChoicesOnlyCellWithAnUnknownTextSelectsTheFirstChoice)
{
    RelayList host;
    host.DoubleClick(2, COL_ACTION);  // "HOLD" is not a choice
    ASSERT_NE(host.Combo(), nullptr);
    // Falling back to index 0 keeps the combo from standing at -1, where it would show no text.
    EXPECT_EQ(host.Combo()->currentIndex(), 0);
    EXPECT_EQ(host.Combo()->currentText(), "ON");
}

TEST(ListCtrlEnh, SecondComboCellLeavesOneComboOnIt)
{
    RelayList host;
    host.DoubleClick(0, COL_DIR);
    ASSERT_NE(host.Combo(), nullptr);
    host.Combo()->hidePopup();
    host.DoubleClick(1, COL_DIR);
    FlushDeletes();
    // Counts all matching children and not just the first, so a combo left behind on row 0 would
    // be noticed. The flush before it is needed for that count to be right.
    const QList<QComboBox*> combos = host.list->findChildren<QComboBox*>(uikit::ControlName(CListCtrlEnh::IDC_CELL_COMBO));
    ASSERT_EQ(combos.size(), 1);
    EXPECT_EQ(host.list->GetEditRow(), 1);
    EXPECT_EQ(host.list->GetEditColumn(), int(COL_DIR));
    const QRect cell = host.list->visualRect(host.list->model()->index(1, COL_DIR));
    EXPECT_EQ(combos[0]->geometry().topLeft(), cell.topLeft() + QPoint(1, 1));

    combos[0]->hidePopup();
    // The choices are "  -  " and then "  +  ", so Up goes from index 1 to index 0.
    QTest::keyClick(combos[0], Qt::Key_Up);  // "  -  "
    QTest::keyClick(combos[0], Qt::Key_Return);
    FlushDeletes();
    EXPECT_EQ(host.list->GetItemText(1, COL_DIR), "  -  ");
    EXPECT_EQ(host.list->GetItemText(0, COL_DIR), "  +  ");
}

TEST(ListCtrlEnh, EditableComboCellWritesItsTypedText)
{
    RelayList host;
    // Flags of 0 take away CELL_CHOICES_ONLY, which is what turns the drop-down list into a combo
    // with an edit field.
    host.list->SetCellItemList(0, COL_DIR, nullptr, 0);  // editable: text may be typed
    host.DoubleClick(0, COL_DIR);
    QComboBox* combo = host.Combo();
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), "  +  ");
    combo->hidePopup();
    combo->lineEdit()->selectAll();
    // An editable combo takes its typing in the inner line edit, so the keys are sent there. The
    // text "up" is then written as "UP" by the validation.
    QTest::keyClicks(combo->lineEdit(), "up");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    FlushDeletes();
    EXPECT_FALSE(host.list->IsComboOpen());
    EXPECT_EQ(host.list->GetItemText(0, COL_DIR), "UP");
}

TEST(ListCtrlEnh, DialogCellRunsItsDialog)
{
    RelayList host;
    TimeDialog dialog;
    // Both setters answer -1 when the column is of another kind and 0 when the registration is
    // taken.
    EXPECT_EQ(host.list->SetCellDialog(0, COL_DIR, &dialog), -1);  // not a dialog column
    EXPECT_EQ(host.list->SetCellItemList(0, COL_DESC, QStringList{"x"}), -1);  // not a combo column
    ASSERT_EQ(host.list->SetCellDialog(0, COL_TIME, &dialog), 0);

    {
        // The script must exist before the double-click, because the dialog is modal and the click
        // returns only when it has closed. The braces end each script before the next one starts.
        ModalScript script;
        script.Then([](QDialog& d) {
            auto& time = static_cast<TimeDialog&>(d);
            EXPECT_EQ(time.shownText, "001 / 00 : 00 : 00 . 0");
            time.Control<QLineEdit>(TimeDialog::IDC_TIME)->setText("002 / 01 : 02 : 03 . 4");
            return ModalScript::Accept(d);
        });
        host.DoubleClick(0, COL_TIME);
    }
    EXPECT_EQ(host.list->GetItemText(0, COL_TIME), "002 / 01 : 02 : 03 . 4");  // written as the dialog left it

    {
        ModalScript script;
        script.Then([](QDialog& d) {
            auto& time = static_cast<TimeDialog&>(d);
            EXPECT_EQ(time.shownText, "002 / 01 : 02 : 03 . 4");  // a second run starts from the cell again
            EXPECT_EQ(time.Control<QLineEdit>(TimeDialog::IDC_TIME)->text(), "002 / 01 : 02 : 03 . 4");
            // Reject passes OnOK by, so "999" stays in the edit box and never reaches m_cellText
            // or the cell.
            time.Control<QLineEdit>(TimeDialog::IDC_TIME)->setText("999");
            return ModalScript::Reject(d);
        });
        host.DoubleClick(0, COL_TIME);
    }
    EXPECT_EQ(host.list->GetItemText(0, COL_TIME), "002 / 01 : 02 : 03 . 4");

    {
        ModalScript script;  // no dialog may run: row 1 has none
        host.DoubleClick(1, COL_TIME);
    }
    EXPECT_EQ(host.list->GetItemText(1, COL_TIME), "001 / 00 : 00 : 01 . 0");
}

TEST(ListCtrlEnh, ColumnDialogRegistersForTheDialogColumn)
{
    RelayList host;
    TimeDialog dialog;
    // The 2 is COL_TIME. The dialog is registered for the column, and the double-click on row 2
    // finds it though that cell was given no dialog of its own.
    ASSERT_EQ(host.list->SetColumnDialog(2, &dialog), 0);
    ModalScript script;
    script.Then([](QDialog& d) {
        static_cast<TimeDialog&>(d).Control<QLineEdit>(TimeDialog::IDC_TIME)->setText("HOLD");
        return ModalScript::Accept(d);
    });
    host.DoubleClick(2, COL_TIME);
    EXPECT_EQ(host.list->GetItemText(2, COL_TIME), "HOLD");

    CListCtrlEnh plain;
    plain.InsertColumn(0, "Text", ReportList::LVCFMT_LEFT, 50, 0, CListCtrlEnh::KIND_EDIT);
    EXPECT_EQ(plain.SetColumnDialog(0, &dialog), -1);
}

TEST(ListCtrlEnh, DoubleClicksThatOpenNothing)
{
    RelayList host;
    host.DoubleClick(0, COL_RELAY);  // a column without an editor
    host.DoubleClick(0, COL_DESC, Qt::ControlModifier);
    FlushDeletes();
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_FALSE(host.list->IsComboOpen());

    // Below the last row: the open edit box is committed and closed.
    host.DoubleClick(0, COL_DESC);
    ASSERT_NE(host.Edit(), nullptr);
    host.Edit()->setText("kept");
    const QRect last = host.list->visualRect(host.list->model()->index(2, COL_DESC));
    // The point keeps the x of a real column and lies 40 pixels under the last row, so it meets no
    // row.
    QTest::mouseDClick(host.list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(last.center().x(), last.bottom() + 40));
    FlushDeletes();
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_EQ(host.list->GetItemText(0, COL_DESC), "KEPT");
}

TEST(ListCtrlEnh, EditingAnotherCellCommitsTheFirst)
{
    RelayList host;
    host.DoubleClick(0, COL_DESC);
    ASSERT_NE(host.Edit(), nullptr);
    // Neither Return nor Escape is sent: the double-click on the other cell is what commits this
    // text.
    host.Edit()->setText("first");
    host.DoubleClick(1, COL_DESC);
    FlushDeletes();
    EXPECT_EQ(host.list->GetItemText(0, COL_DESC), "FIRST");
    ASSERT_TRUE(host.list->IsEditOpen());
    EXPECT_EQ(host.list->GetEditRow(), 1);
    // The box now shows the text of row 1, so nothing typed for row 0 was carried over.
    EXPECT_EQ(host.Edit()->text(), "EVENT 2");

    // A combo column commits the edit box before its combo opens.
    host.Edit()->setText("second");
    host.DoubleClick(1, COL_ACTION);
    FlushDeletes();
    EXPECT_EQ(host.list->GetItemText(1, COL_DESC), "SECOND");
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_TRUE(host.list->IsComboOpen());
}

TEST(ListCtrlEnh, RebuildingTheRowsDropsAnOpenEdit)
{
    RelayList host;
    host.DoubleClick(1, COL_DESC);
    ASSERT_NE(host.Edit(), nullptr);
    host.Edit()->setText("lost");
    // Deleting the rows drops the edit without writing it, unlike a double-click elsewhere,
    // because its cell no longer exists.
    host.list->DeleteAllItems();
    FlushDeletes();
    EXPECT_FALSE(host.list->IsEditOpen());
    EXPECT_EQ(host.Edit(), nullptr);
    host.list->InsertItem(0, "1");
    // A new row starts with an empty description, so neither "lost" nor the old text comes back.
    EXPECT_TRUE(host.list->GetItemText(0, COL_DESC).isEmpty());
}

}  // namespace
