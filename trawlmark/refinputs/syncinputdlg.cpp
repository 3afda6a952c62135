/*
 * Runs the "Sync Input" dialog on m_cfg1, a copy of the whole CFG_1 section. Every click on a box
 * or radio goes to Click, which changes the copy through the setters of syncinput.h, and Refresh
 * then redraws all checks from the copy, so a rule that clears other bits shows at once. The
 * offset edit stands outside this loop: it is filled once in OnInitDialog and read in OnOK.
 * m_caps, fixed at construction, decides which controls are shown and which bits are given a
 * meaning.
 */
#include "trawlmark/refinputs/syncinputdlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "corvalink/bytefields.h"
#include "trawlmark/clockconfig/copyback.h"
#include "trawlmark/clockconfig/dialogentries.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

using namespace clockconfig;

namespace {

// Runs parallel to kSourceBits: Refresh and Click pair the two by index, so an entry added to one
// needs its partner at the same place in the other.
constexpr int kSourceIds[] = {CSyncInputDlg::IDC_NENA, CSyncInputDlg::IDC_NMEA, CSyncInputDlg::IDC_NTP};
constexpr uint8_t kSourceBits[] = {kSyncNena, kSyncNmea, kSyncNtp};
// The position is the value stored in the period byte: second 0, minute 1, hour 2.
constexpr int kPeriodIds[] = {CSyncInputDlg::IDC_SECOND, CSyncInputDlg::IDC_MINUTE, CSyncInputDlg::IDC_HOUR};
constexpr int kCheckIds[] = {CSyncInputDlg::IDC_NENA,        CSyncInputDlg::IDC_NMEA,           CSyncInputDlg::IDC_NTP,
                             CSyncInputDlg::IDC_MANUAL_TIME, CSyncInputDlg::IDC_PULSE_REQUIRED, CSyncInputDlg::IDC_RISING_EDGE,
                             CSyncInputDlg::IDC_FALLING_EDGE, CSyncInputDlg::IDC_SECOND,       CSyncInputDlg::IDC_MINUTE,
                             CSyncInputDlg::IDC_HOUR};

}  // namespace

CSyncInputDlg::CSyncInputDlg(QWidget* parent, const CTzk1000NetAppliance& working)
    : uikit::Dialog(parent), m_caps(SyncInputCapsOf(working))
{
    std::copy(working.Cfg1.begin(), working.Cfg1.end(), m_cfg1.begin());
    setWindowTitle(QStringLiteral("Sync Input"));
    uikit::Form form(this);
    form.Check(IDC_NENA, QStringLiteral("Sync NENA input to pulse input"));
    form.Check(IDC_NMEA, QStringLiteral("Sync NMEA input to pulse input"));
    form.Check(IDC_NTP, QStringLiteral("Sync NTP input to pulse input"));
    form.Check(IDC_MANUAL_TIME, QStringLiteral("Sync manually-set time to pulse input"));
    form.Check(IDC_PULSE_REQUIRED, QStringLiteral("SYNC_IN Pulse Input Required"));
    form.Label(QStringLiteral("When the pulse is not required, the time reference is used without it."),
               IDC_PULSE_NOTE)
        ->setWordWrap(true);
    {
        uikit::Form edge = form.GroupRow(QStringLiteral("Pulse Edge"));
        edge.Radio(IDC_RISING_EDGE, QStringLiteral("Rising Edge"));
        edge.Radio(IDC_FALLING_EDGE, QStringLiteral("Falling Edge"));
    }
    {
        uikit::Form period = form.GroupRow(QStringLiteral("Pulse Marks Top Of"));
        m_topOfGroup = period.Host();
        period.Radio(IDC_SECOND, QStringLiteral("Second"));
        period.Radio(IDC_MINUTE, QStringLiteral("Minute"));
        period.Radio(IDC_HOUR, QStringLiteral("Hour"));
    }
    {
        uikit::Form row = form.Field(QStringLiteral("Nanosecond offset:"));
        row.Edit(IDC_OFFSET, 31);
        row.Label(QStringLiteral("ns"));
    }
    form.OkCancel();
    for (int id : kCheckIds) {
        auto* button = Control<QAbstractButton>(id);
        // The stored bits decide what is checked.
        button->setAutoExclusive(false);
        // clicked is not emitted by setChecked, so Refresh cannot lead back into Click.
        connect(button, &QAbstractButton::clicked, this, [this, id](bool checked) { Click(id, checked); });
    }
    // Hidden until OnInitDialog shows those that the firmware and platform support.
    for (int id : {IDC_NTP, IDC_MANUAL_TIME, IDC_PULSE_REQUIRED, IDC_PULSE_NOTE, IDC_SECOND, IDC_MINUTE, IDC_HOUR})
        Control(id)->hide();
}

void CSyncInputDlg::OnInitDialog()
{
    auto* offset = Control<QLineEdit>(IDC_OFFSET);
    offset->setEnabled(m_caps.offset);
    // The cast brings back the sign: the bytes FF FF FF FF show as -1, not 4294967295. Without the
    // offset feature the edit is empty and disabled, and CheckSyncInput passes over it.
    offset->setText(m_caps.offset ? QString::number(static_cast<int32_t>(corva::le32(m_cfg1, kSyncOffsetAt)))
                                  : QString());
    // On the newer platform NENA, NTP and the pulse requirement are hidden, which leaves NMEA and,
    // with the extended options, manual time.
    Control(IDC_NENA)->setVisible(!m_caps.newer);
    if (m_caps.extended) {
        Control(IDC_NTP)->setVisible(!m_caps.newer);
        Control(IDC_MANUAL_TIME)->show();
        Control(IDC_PULSE_REQUIRED)->setVisible(!m_caps.newer);
        Control(IDC_PULSE_NOTE)->setVisible(!m_caps.newer);
    }
    // A frame without its radios would be an empty box: it goes with them.
    m_topOfGroup->setVisible(m_caps.topOfPeriod);
    for (int id : kPeriodIds)
        Control(id)->setVisible(m_caps.topOfPeriod);
    // Firmware without the extended options does not say which edge it uses: no edge is
    // shown as chosen until the person chooses one.
    m_edgeShown = m_caps.extended;
    // Has to follow the assignment of m_edgeShown, which decides whether an edge is drawn as
    // chosen.
    Refresh();
}

void CSyncInputDlg::Refresh()
{
    const uint8_t flags = m_cfg1[kSyncFlagsAt];
    const auto check = [this](int id, bool on) {
        auto* button = Control<QAbstractButton>(id);
        // Keeps setChecked from emitting toggled while the boxes pass through states that do not
        // match the copy.
        QSignalBlocker block(button);
        button->setChecked(on);
    };
    // Without the extended options the manual time box is hidden, so a set bit must not lock the
    // sources: the person would have no way to release them.
    const bool manual = m_caps.extended && (flags & kSyncManualTime);
    for (size_t i = 0; i < std::size(kSourceIds); ++i) {
        // Manual time shows the sources as unchecked and locked even if the device holds both;
        // their stored bits are not changed by drawing them so.
        check(kSourceIds[i], !manual && (flags & kSourceBits[i]));
        Control(kSourceIds[i])->setEnabled(!manual);
    }
    if (m_caps.extended) {
        check(IDC_MANUAL_TIME, manual);
        // The stored bit has the opposite sense: a clear bit 7 means the pulse is required and
        // ticks the box.
        check(IDC_PULSE_REQUIRED, !(flags & kSyncPulseNotRequired));
        Control(IDC_PULSE_REQUIRED)->setEnabled(!manual);
    }
    check(IDC_FALLING_EDGE, m_edgeShown && (flags & kSyncFallingEdge));
    check(IDC_RISING_EDGE, m_edgeShown && !(flags & kSyncFallingEdge));
    // A period byte above 2 leaves all three radios unchecked, and the byte stays until one is
    // clicked.
    for (size_t i = 0; i < std::size(kPeriodIds); ++i)
        check(kPeriodIds[i], m_cfg1[kSyncTopOfAt] == i);
}

// `checked` matters for the boxes only. Without auto-exclusion, clicking a radio that is already
// on turns it off, so for edges and periods the id alone decides what is stored, and Refresh turns
// the radio on again.
void CSyncInputDlg::Click(int id, bool checked)
{
    for (size_t i = 0; i < std::size(kSourceIds); ++i) {
        if (id == kSourceIds[i])
            SetSyncSource(m_cfg1, kSourceBits[i], checked);
    }
    for (size_t i = 0; i < std::size(kPeriodIds); ++i) {
        if (id == kPeriodIds[i])
            SetSyncTopOf(m_cfg1, static_cast<uint8_t>(i));
    }
    switch (id) {
    case IDC_MANUAL_TIME: SetSyncManualTime(m_cfg1, checked); break;
    case IDC_PULSE_REQUIRED: SetSyncPulseRequired(m_cfg1, checked); break;
    case IDC_RISING_EDGE:
    case IDC_FALLING_EDGE:
        SetSyncFallingEdge(m_cfg1, id == IDC_FALLING_EDGE);
        // From here on the stored edge is the person's own choice, so it is shown even on firmware
        // without the extended options.
        m_edgeShown = true;
        break;
    default: break;
    }
    // Redraws everything because one click can change several controls: ticking NTP unticks NENA,
    // and ticking manual time locks the sources and the pulse box.
    Refresh();
}

bool CSyncInputDlg::OnOK()
{
    // The clicks are already in m_cfg1, so only the offset is added here. Working on a second copy
    // leaves m_cfg1 as it was after a refusal.
    Cfg1Copy scratch = m_cfg1;
    if (auto refused =
            CheckSyncInput(EnteredText(Control<QLineEdit>(IDC_OFFSET)->text()), Acted(IDC_OFFSET), m_caps, scratch)) {
        ShowRefusal(this, *refused);
        return false;
    }
    m_cfg1 = scratch;
    return true;
}

std::optional<uikit::WrittenBytes> CSyncInputDlg::BytesWritten() const
{
    using clockconfig::kSyncFlagsAt;
    uikit::WrittenBytes map;
    // Seven controls share one flags byte, and a click on one can change the bits of others, so
    // each is mapped to the whole byte.
    uikit::SameBytes(map, {IDC_NMEA, IDC_NENA, IDC_NTP, IDC_MANUAL_TIME, IDC_PULSE_REQUIRED, IDC_RISING_EDGE,
                           IDC_FALLING_EDGE},
                     {{"CFG_1", kSyncFlagsAt, 1}});
    uikit::SameBytes(map, {IDC_SECOND, IDC_MINUTE, IDC_HOUR}, {{"CFG_1", clockconfig::kSyncTopOfAt, 1}});
    map.push_back({IDC_OFFSET, {{"CFG_1", clockconfig::kSyncOffsetAt, 4}}});
    return map;
}

namespace clockconfig {

// The dialog holds all of CFG_1, not just its own fields, so the bytes it does not edit are those
// it read when it was constructed.
int OpenSyncInput(const LaunchContext& context)
{
    CSyncInputDlg dialog(context.parent, context.working);
    return RunAndCopyBack(dialog, dialog.Cfg1(), context.working.Cfg1);
}

}  // namespace clockconfig
