/*
 * Drives uikit's dialogs, message boxes, colour conversion and posting to the GUI thread through
 * real widgets. Two small dialogs, one opening the other, stand for a program's own windows. A
 * modal window blocks its caller, so the answer to it has to be queued before the click that opens
 * it: by a recorder for message boxes, by a script for dialogs, by a timer where the real box is
 * examined. The tests then look at what the closed window left behind.
 */
#include "gui_app.h"
#include "uikit_script.h"

#include "uikit/color.h"
#include "uikit/dialog.h"
#include "uikit/form.h"
#include "uikit/guithread.h"
#include "uikit/messagebox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QThread>
#include <cstdlib>
#include <thread>

namespace {

using uitest::MessageBoxRecorder;
using uitest::ModalScript;

// A child dialog as the programs write them: ids from the design, validation in OnOK.
class NameDialog : public uikit::Dialog {
public:
    // The ids are how Control finds a widget again after the form has created it.
    enum { IDC_NAME = 1001, IDC_REMEMBER = 1002 };

    // Only stores the text; the edit is filled later, in OnInitDialog.
    explicit NameDialog(QString initial, QWidget* parent = nullptr) : uikit::Dialog(parent), m_name(std::move(initial))
    {
        uikit::Form form(this);
        form.Field(QStringLiteral("Name:")).Edit(IDC_NAME, 11);
        form.Check(IDC_REMEMBER, QStringLiteral("Remember"));
        form.OkCancel();
    }

    QString m_name;
    // Counts the runs of OnInitDialog, so a second initialisation on a later show would be
    // noticed.
    int m_initCount = 0;

protected:
    void OnInitDialog() override
    {
        ++m_initCount;
        Control<QLineEdit>(IDC_NAME)->setText(m_name);
    }
    // Returning false keeps the dialog open. m_name changes only on the accepting path, so a
    // refused or cancelled dialog still holds the name it was given.
    bool OnOK() override
    {
        const QString text = Control<QLineEdit>(IDC_NAME)->text();
        if (text.isEmpty()) {
            uikit::MessageBox(this, QStringLiteral("Enter a name."), QStringLiteral("Invalid Entry"),
                              uikit::MB_OK | uikit::MB_ICONWARNING);
            return false;
        }
        m_name = text;
        return true;
    }
};

// A parent whose button opens the child, as a password prompt opens inside Apply.
class OwnerDialog : public uikit::Dialog {
public:
    enum { IDC_ASK = 1010 };
    OwnerDialog()
    {
        uikit::Form form(this);
        QPushButton* ask = form.Button(IDC_ASK, QStringLiteral("Ask..."));
        // The child lives on the stack and RunModal returns only once it is closed, so its m_name
        // can still be read afterwards. It is copied on IDOK alone; a cancel leaves the owner's
        // name as it was.
        connect(ask, &QPushButton::clicked, this, [this] {
            NameDialog child(m_name, this);
            m_childResult = uikit::RunModal(child);
            if (m_childResult == uikit::IDOK) m_name = child.m_name;
        });
        form.OkCancel();
    }
    QString m_name = QStringLiteral("first");
    int m_childResult = 0;
};

TEST(Dialog, InitialisesOnceBeforeTheFirstShow)
{
    NameDialog dialog(QStringLiteral("abc"));
    // Construction must not initialise: a virtual call made from the base constructor would not
    // reach NameDialog's override.
    EXPECT_EQ(dialog.m_initCount, 0);
    dialog.show();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.m_initCount, 1);
    EXPECT_EQ(dialog.Control<QLineEdit>(NameDialog::IDC_NAME)->text(), "abc");
    EXPECT_EQ(dialog.Control<QLineEdit>(NameDialog::IDC_NAME)->maxLength(), 11);
    ASSERT_NE(dialog.Control<QPushButton>(uikit::IDC_OK), nullptr);
    ASSERT_NE(dialog.Control<QPushButton>(uikit::IDC_CANCEL), nullptr);
    EXPECT_EQ(dialog.Control<QCheckBox>(NameDialog::IDC_REMEMBER)->text(), "Remember");
    // An id that no control has gives a null pointer.
    EXPECT_EQ(dialog.Control<QCheckBox>(9999), nullptr);
}

TEST(Dialog, RefusedOkKeepsTheDialogOpenAndShowsTheBox)
{
    MessageBoxRecorder boxes;
    // Queued before the click, which returns only after the box has been answered.
    boxes.Expect(uikit::IDOK);
    NameDialog dialog(QString{});
    dialog.show();
    QTest::mouseClick(dialog.Control<QPushButton>(uikit::IDC_OK), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Entry");
    EXPECT_EQ(boxes.Boxes()[0].text, "Enter a name.");
    EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_OK | uikit::MB_ICONWARNING);

    dialog.Control<QLineEdit>(NameDialog::IDC_NAME)->setText(QStringLiteral("kept"));
    QTest::mouseClick(dialog.Control<QPushButton>(uikit::IDC_OK), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // The second OK passes validation in the same dialog, so a refusal leaves it usable.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_name, "kept");
}

TEST(Dialog, NestedDialogRunsThroughTheModalHook)
{
    OwnerDialog owner;
    owner.show();
    MessageBoxRecorder boxes;
    ModalScript script;
    // First the user presses OK on an empty name (refused with a box), then types and accepts.
    script.Then([&](QDialog& dialog) {
        auto& child = dynamic_cast<NameDialog&>(dialog);
        EXPECT_EQ(child.m_initCount, 1);  // initialised before the script sees it
        EXPECT_EQ(child.Control<QLineEdit>(NameDialog::IDC_NAME)->text(), "first");
        child.Control<QLineEdit>(NameDialog::IDC_NAME)->clear();
        boxes.Expect();
        // OnOK refused the empty name, so Accept reports IDCANCEL while the child is still open,
        // and the script can go on to type a name.
        EXPECT_EQ(ModalScript::Accept(child), uikit::IDCANCEL);
        child.Control<QLineEdit>(NameDialog::IDC_NAME)->setText(QStringLiteral("second"));
        // What the step returns becomes RunModal's result, which the owner compares with IDOK.
        return ModalScript::Accept(child);
    });
    QTest::mouseClick(owner.Control<QPushButton>(OwnerDialog::IDC_ASK), Qt::LeftButton);
    EXPECT_EQ(owner.m_childResult, uikit::IDOK);
    EXPECT_EQ(owner.m_name, "second");

    // Each step serves one dialog, so the second click needs a step of its own.
    script.Then(ModalScript::Reject);
    QTest::mouseClick(owner.Control<QPushButton>(OwnerDialog::IDC_ASK), Qt::LeftButton);
    EXPECT_EQ(owner.m_childResult, uikit::IDCANCEL);
    EXPECT_EQ(owner.m_name, "second");
    // Two runs of the child; the message box shown during the first is not counted as a dialog.
    EXPECT_EQ(script.DialogsRun(), 2);
}

TEST(Dialog, EscapeAndEndDialog)
{
    NameDialog dialog(QStringLiteral("x"));
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    ModalScript script;
    script.Then([](QDialog& d) {
        // EndDialog closes with a code other than OK or Cancel, and RunModal must hand that code
        // on unchanged.
        static_cast<uikit::Dialog&>(d).EndDialog(uikit::IDYES);
        return d.result();
    });
    NameDialog other(QStringLiteral("y"));
    EXPECT_EQ(uikit::RunModal(other), uikit::IDYES);
}

// A small dialog is shown wide enough for its whole title; a wide one keeps its width.
TEST(Dialog, ShownAtLeastAsWideAsItsTitle)
{
    NameDialog small(QStringLiteral("x"));
    small.setWindowTitle(QStringLiteral("Network Configuration Error of a rather long title"));
    small.show();
    // At least, not exactly: the controls may need more room than the title.
    EXPECT_GE(small.width(), small.fontMetrics().horizontalAdvance(small.windowTitle()) +
                                 uikit::Dialog::kTitleBarExtraWidth);

    NameDialog wide(QStringLiteral("x"));
    wide.setWindowTitle(QStringLiteral("Name"));
    wide.resize(900, 300);
    wide.show();
    // Showing may only widen a dialog; 900 already exceeds what the short title needs.
    EXPECT_EQ(wide.width(), 900);
}

TEST(MessageBoxSwitch, AnswersFromTheEnvironment)
{
    struct Case {
        const char* answer;
        unsigned flags;
        int expected;
    };
    // An answer the box does not offer falls to its default button: ok on a Yes/No box gives Yes,
    // while bogus with MB_DEFBUTTON2 gives the second button, No.
    const Case cases[] = {
        {"no", uikit::MB_YESNO, uikit::IDNO},
        {"yes", uikit::MB_YESNO | uikit::MB_DEFBUTTON2, uikit::IDYES},
        {"ok", uikit::MB_YESNO, uikit::IDYES},                          // not offered: the default button
        {"bogus", uikit::MB_YESNO | uikit::MB_DEFBUTTON2, uikit::IDNO},
        {"cancel", uikit::MB_OKCANCEL | uikit::MB_ICONERROR, uikit::IDCANCEL},
        {"retry", uikit::MB_OK, uikit::IDOK},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so the variable has to be read at every call and not kept from
        // the first.
        setenv("QV_MESSAGEBOX_ANSWER", c.answer, 1);
        EXPECT_EQ(uikit::MessageBox(nullptr, QStringLiteral("line 1\nline 2"), QStringLiteral("T"), c.flags), c.expected)
            << c.answer;
    }
    // Left set, it would also reach the boxes of later tests, and the next one needs a box that is
    // really shown.
    unsetenv("QV_MESSAGEBOX_ANSWER");
}

// A command-line switch named in a shown box stays on one line, wherever the box's width
// puts the line's end: the text is shifted a letter at a time so that some width falls
// just after the switch's dash.
TEST(MessageBoxShown, ASwitchIsNeverBrokenAfterItsDash)
{
    const QString tail = QStringLiteral("start Flashwright again with -database.");
    int boxes = 0;
    // Each round makes the first word one letter longer and so moves the dash along its line.
    for (int shift = 0; shift < 40; ++shift) {
        const QString text = QString(shift, QLatin1Char('x')) + QStringLiteral(" To connect to another database, or to "
                                                                              "correct the server, port, account, "
                                                                              "database name or password, ") +
                             tail;
        QStringList lines;
        // Queued before MessageBox blocks; it runs inside the box's own event loop, when the box
        // is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            // The label's own lines, laid out as it lays them out.
            QTextLayout layout(label->text(), label->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides how much text the line takes, so it must be set before the
                // line's start and length are read.
                line.setLineWidth(label->contentsRect().width());
                lines << label->text().mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            ++boxes;
            // Ends the box's event loop, which lets the MessageBox call below return.
            box->accept();
        });
        uikit::MessageBox(nullptr, text, QStringLiteral("Database Error"), uikit::MB_OK);
        for (const QString& line : lines)
            EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-'))) << "shift " << shift << ": " << line.toStdString();
        // U+2060, the word joiner, forbids a line break where it stands and has no width. With it
        // removed, the joined lines must still end in the original text, so nothing visible was
        // changed.
        EXPECT_TRUE(lines.join(QString()).remove(QChar(0x2060)).endsWith(tail)) << lines.join(QLatin1Char('|')).toStdString();
    }
    // Shows that the timer's checks ran to their end in every round.
    EXPECT_EQ(boxes, 40);
}

TEST(Colors, ColorRefIsRedInTheLowByte)
{
    EXPECT_EQ(uikit::FromColorRef(0x0000FF), QColor(255, 0, 0));
    // Blue is the high byte: 0xFF6400 is blue 0xFF, green 0x64, red 0.
    EXPECT_EQ(uikit::FromColorRef(0xFF6400), QColor(0, 0x64, 255));
    EXPECT_EQ(uikit::ToColorRef(QColor(1, 2, 3)), 0x030201u);
}

TEST(GuiThread, WorkPostedFromAnotherThreadRunsOnTheGuiThread)
{
    QThread* ranOn = nullptr;
    // The worker is joined before the GUI thread handles events again, so the work cannot have run
    // by the next check.
    std::thread worker([&] { uikit::PostToGui([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    EXPECT_EQ(ranOn, nullptr);  // queued, not run on the worker
    // Handles events until the posted work has run, for at most five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(ranOn, QApplication::instance()->thread(), 5000);
}

}  // namespace
