#include "trawlmark/serialtime/alphaconfigdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "trawlmark/clockconfig/copyback.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/acted.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

constexpr const char* kDateModes[] = {"Scroll: Full Date",  "Static: Numeric",   "Static: No Day",
                                      "Static: No Year",    "Scroll: DDMonYYYY", "Scroll: DD Month YYYY"};
constexpr int kShowIds[] = {C12alphaConfigDlg::IDC_SHOW_DATE, C12alphaConfigDlg::IDC_SHOW_MESSAGE_1,
                            C12alphaConfigDlg::IDC_SHOW_MESSAGE_2, C12alphaConfigDlg::IDC_SHOW_MESSAGE_3};

QSlider* Slider(uikit::Form& form, const QString& label, int id, int minimum, int maximum)
{
    uikit::Form row = form.Field(label);
    auto* slider = row.Add(new QSlider(Qt::Horizontal, row.Host()), id);
    slider->setRange(minimum, maximum);
    slider->setPageStep(1);
    return slider;
}

}  // namespace

C12alphaConfigDlg::C12alphaConfigDlg(QWidget* parent, uint32_t deviceId, const AlphaRecord& record)
    : uikit::Dialog(parent), m_width(AlphaDisplayWidth(deviceId)), m_record(record)
{
    setWindowTitle(QStringLiteral("Alpha Display Configuration"));
    uikit::Form form(this);
    for (size_t m = 0; m < kAlphaMessageCount; ++m) {
        uikit::Form row = form.Field(QStringLiteral("Message %1:").arg(m + 1));
        m_edits[m] = row.Edit(kMessageIds[m], static_cast<int>(kAlphaMessageMax));
        row.Check(kShowIds[m + 1], QStringLiteral("Enable"));
        connect(m_edits[m], &QLineEdit::textEdited, this, [this, m](const QString& text) { OnMessageEdited(m, text); });
    }
    {
        uikit::Form row = form.Field(QStringLiteral("Date:"));
        auto* modes = row.Combo(IDC_DATE_MODE);
        for (const char* mode : kDateModes)
            modes->addItem(QString::fromLatin1(mode));
        row.Check(IDC_SHOW_DATE, QStringLiteral("Enable"));
    }
    QSlider* speed = Slider(form, QStringLiteral("Scroll speed (slow - fast):"), IDC_SCROLL_SPEED, 1, 8);
    QSlider* hold = Slider(form, QStringLiteral("Static hold duration (short - long):"), IDC_HOLD, 1, 3);
    connect(speed, &QSlider::valueChanged, this, [this] { m_speedMoved = true; });
    connect(hold, &QSlider::valueChanged, this, [this] { m_holdMoved = true; });
    form.OkCancel();
}

void C12alphaConfigDlg::OnInitDialog()
{
    for (size_t m = 0; m < kAlphaMessageCount; ++m) {
        const std::string text = TrimAlphaText(AlphaMessageText(m_record, m));
        const size_t bad = CountNonDisplayable(text);
        if (bad != 0) {
            // The edit opens blank, but OK keeps the stored message unless the person types
            // in its place: the notice says so, rather than that it will be blanked.
            uikit::MessageBox(this,
                              QStringLiteral("Message %1 contains %2 non-displayable character(s) and is shown blank. "
                                             "The display keeps it unless a new message is typed here.")
                                  .arg(m + 1)
                                  .arg(bad),
                              QStringLiteral("Unexpected Problem"), uikit::MB_OK | uikit::MB_ICONERROR);
        }
        m_accepted[m] = bad != 0 ? QString() : QString::fromLatin1(text);
        m_opened[m] = m_accepted[m];
        m_edits[m]->setText(m_accepted[m]);
    }
    for (size_t bit = 0; bit < std::size(kShowIds); ++bit)
        Control<QCheckBox>(kShowIds[bit])->setChecked((m_record[kAlphaShowAt] >> bit) & 1);
    Control<QComboBox>(IDC_DATE_MODE)->setCurrentIndex(static_cast<int>(m_record[kAlphaDateModeAt]) - 1);
    Control<QSlider>(IDC_SCROLL_SPEED)->setValue(m_record[kAlphaScrollSpeedAt]);
    Control<QSlider>(IDC_HOLD)->setValue(m_record[kAlphaHoldAt]);
    // Showing the held values is no move of the operator's.
    m_speedMoved = m_holdMoved = false;
}

void C12alphaConfigDlg::OnMessageEdited(size_t message, const QString& text)
{
    QLineEdit* edit = m_edits[message];
    const QString upper = text.toUpper();
    if (!AlphaTypingAllowed(EnteredText(upper))) {
        // The last change is undone: the text before it comes back, the cursor where it was.
        const int cursor = edit->cursorPosition() - static_cast<int>(text.size() - m_accepted[message].size());
        edit->setText(m_accepted[message]);
        edit->setCursorPosition(std::max(0, cursor));
        // Put back to what it showed at opening, the message is no act any more: OK keeps
        // the stored text (one that opened blank among them).
        if (m_accepted[message] == m_opened[message])
            uikit::ForgetActs(edit);
        return;
    }
    if (upper != text) {
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    }
    m_accepted[message] = upper;
}

std::optional<uikit::WrittenBytes> C12alphaConfigDlg::BytesWritten() const
{
    using namespace clockconfig;
    const char* const record = "12ALPHA";
    uikit::WrittenBytes map{{IDC_DATE_MODE, {{record, kAlphaDateModeAt, 1}}},
                            {IDC_SCROLL_SPEED, {{record, kAlphaScrollSpeedAt, 1}}},
                            {IDC_HOLD, {{record, kAlphaHoldAt, 1}}}};
    uikit::SameBytes(map, {IDC_SHOW_DATE, IDC_SHOW_MESSAGE_1, IDC_SHOW_MESSAGE_2, IDC_SHOW_MESSAGE_3},
                     {{record, kAlphaShowAt, 1}});
    for (size_t m = 0; m < kAlphaMessageCount; ++m)
        map.push_back({kMessageIds[m], {{record, AlphaMessageAt(m), kAlphaMessageField}}});
    return map;
}

bool C12alphaConfigDlg::OnOK()
{
    if (m_speedMoved)
        m_record[kAlphaScrollSpeedAt] = static_cast<uint8_t>(Control<QSlider>(IDC_SCROLL_SPEED)->value());
    if (m_holdMoved)
        m_record[kAlphaHoldAt] = static_cast<uint8_t>(Control<QSlider>(IDC_HOLD)->value());
    // Without a selection (a stored mode outside 1-6) the stored mode stays.
    const int mode = Control<QComboBox>(IDC_DATE_MODE)->currentIndex();
    if (mode >= 0 && Acted(IDC_DATE_MODE))
        m_record[kAlphaDateModeAt] = static_cast<uint8_t>(mode + 1);
    // Each box its bit; the bits no box shows stay as the display holds them.
    uint8_t show = 0;
    uint8_t acted = 0;
    for (size_t bit = 0; bit < std::size(kShowIds); ++bit) {
        const auto mask = static_cast<uint8_t>(1u << bit);
        if (Control<QCheckBox>(kShowIds[bit])->isChecked())
            show |= mask;
        acted |= uikit::ActedBit(Control(kShowIds[bit]), mask);
    }
    m_record[kAlphaShowAt] = uikit::KeptBitsUnlessActed(m_record[kAlphaShowAt], show, acted);
    // A message is laid out anew only when the person typed in it: one nobody touched
    // stays byte for byte (its place in the field, what follows its end, and a text that
    // opened blank because the display cannot show it).
    std::array<std::string, kAlphaMessageCount> typed;
    for (size_t m = 0; m < kAlphaMessageCount; ++m)
        typed[m] = EnteredText(m_edits[m]->text()).substr(0, kAlphaMessageMax);
    AlphaRecord laidOut = m_record;
    StoreAlphaMessages(laidOut, typed, m_width);
    for (size_t m = 0; m < kAlphaMessageCount; ++m) {
        if (uikit::Acted(m_edits[m])) {
            const auto at = static_cast<std::ptrdiff_t>(AlphaMessageAt(m));
            std::copy(laidOut.begin() + at, laidOut.begin() + at + static_cast<std::ptrdiff_t>(kAlphaMessageField),
                      m_record.begin() + at);
        }
    }
    return true;
}

namespace clockconfig {

int OpenAlphaConfig(const LaunchContext& context)
{
    AlphaRecord record{};
    std::copy(context.working.Alpha12.begin(), context.working.Alpha12.end(), record.begin());
    C12alphaConfigDlg dialog(context.parent, context.working.DeviceId, record);
    return RunAndCopyBack(dialog, dialog.Record(), context.working.Alpha12);
}

}  // namespace clockconfig
