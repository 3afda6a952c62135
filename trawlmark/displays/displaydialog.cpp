/*
 * Holds the state that the display dialogs share: m_settings, which follows the controls, and
 * m_stored, which keeps the bytes as they stood at opening or after the last Apply. Settings()
 * merges the two by the controls that were acted on, and both CopyBack and Apply write that merged
 * result. A derived dialog fills its controls first and then calls StartTimer. OK and Apply both
 * validate before they collect.
 */
#include "trawlmark/displays/displaydialog.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "corvalink/debuglog.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/displays/displayapply.h"
#include "uikit/acted.h"
#include "uikit/actedfields.h"
#include "uikit/form.h"

namespace displays {

namespace {

constexpr const char* kDashesRange =
    "Invalid display dashes seconds duration.  Valid range is 1 - 31536000 seconds (1 year)";
constexpr int kSelectedCharacters = 4;

}  // namespace

// Text that is empty or too large for 32 bits makes toUInt return 0, so a range check that starts
// at 1 refuses both.
uint32_t TypedNumber(const QLineEdit* edit)
{
    return edit->text().toUInt();
}

void CopyBack(const DisplayDialog& dialog, CTzk1000NetAppliance& working)
{
    dialog.Settings().WriteTo(working.Cfg0, dialog.WritesTail());
}

// m_stored is copied from m_settings, which is initialised first because the class declares it
// first.
DisplayDialog::DisplayDialog(QWidget* parent, CTzk1000NetAppliance& working,
                             std::shared_ptr<CTzk1000NetAppliance> live, bool withTail)
    : uikit::Dialog(parent),
      m_working(working),
      m_live(std::move(live)),
      m_settings(working.Cfg0),
      m_stored(m_settings),
      m_withTail(withTail)
{
    setWindowTitle(QStringLiteral("Display Properties"));
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void DisplayDialog::AddButtons(uikit::Form& form)
{
    uikit::Form buttons = form.Row();
    buttons.Stretch();
    QPushButton* ok = buttons.Button(uikit::IDC_OK, QStringLiteral("&OK"));
    QPushButton* cancel = buttons.Button(uikit::IDC_CANCEL, QStringLiteral("&Cancel"));
    m_apply = buttons.Button(IDC_APPLY, QStringLiteral("&Apply"));
    m_apply->setEnabled(false);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &DisplayDialog::OnBnClickedApply);
}

// m_settings may hold values that a display default or a rule put there; for fields without an
// act, m_stored supplies the bytes instead.
DisplaySettings DisplayDialog::Settings() const
{
    return DisplaySettings::KeptUnlessActed(m_settings, m_stored, ActedFields());
}

// One acted control is enough to take a field, and a control listed under several fields brings in
// each of them.
std::vector<DisplayField> DisplayDialog::ActedFields() const
{
    std::vector<DisplayField> acted;
    for (const FieldControls& entry : Fields())
        if (std::any_of(entry.controls.begin(), entry.controls.end(), [this](int id) { return Acted(id); }))
            acted.push_back(entry.field);
    return acted;
}

std::optional<uikit::WrittenBytes> DisplayDialog::BytesWritten() const
{
    uikit::WrittenBytes map;
    for (const FieldControls& entry : Fields())
        for (int id : entry.controls)
            map.push_back({id, {{"CFG_0", entry.field.first, entry.field.size}}});
    return map;
}

void DisplayDialog::StartTimer()
{
    m_timer->start();
}

bool DisplayDialog::Checked(int id) const
{
    return Control<QAbstractButton>(id)->isChecked();
}

// setChecked emits no clicked signal, so this doesn't set off the click handlers of the buttons it
// changes.
void DisplayDialog::CheckOnly(int id, std::initializer_list<int> group)
{
    for (int other : group)
        Control<QAbstractButton>(other)->setChecked(other == id);
}

bool DisplayDialog::RefuseEntry(QLineEdit* edit, const char* text, unsigned boxFlags)
{
    uikit::MessageBox(this, QString::fromLatin1(text), QStringLiteral("Invalid Entry"), boxFlags);
    edit->setFocus();
    edit->setSelection(0, kSelectedCharacters);
    return false;
}

bool DisplayDialog::DashSecondsAccepted(const QCheckBox* enabled, QLineEdit* seconds, unsigned boxFlags)
{
    // An unticked or disabled box makes the delay irrelevant, so a bad number left in the edit
    // doesn't block OK.
    if (!enabled->isEnabled() || !enabled->isChecked())
        return true;
    const uint32_t value = TypedNumber(seconds);
    if (value >= 1 && value <= kDashSecondsMax)
        return true;
    return RefuseEntry(seconds, kDashesRange, boxFlags);
}

void DisplayDialog::SetSectionWriter(clockconfig::LaunchContext::SectionWriter writer)
{
    m_writeNow = std::move(writer);
}

void DisplayDialog::OnBnClickedApply()
{
    if (!m_live || !ValidateEntries())
        return;
    // Collects again because the controls may have changed since the last tick, up to 250 ms ago.
    CollectControls();
    Settings().WriteTo(m_working.Cfg0, m_withTail);
    if (!m_writeNow) {
        Debug_Printf("%s - no root dialog writes section 0 of %s", "DisplayDialog", m_working.DeviceName.c_str());
        return;
    }
    if (m_writeNow(clockconfig::CHANGE_CFG_0, uikit::OpenWindowFields(*this), &DisplayVerificationTiming))
        Debug_Printf("%s - section 0 of %s makes the device reset", "DisplayDialog", m_working.DeviceName.c_str());
    // The dialog now shows what the write left in the working copy: the person's acts
    // over what the device held (its own changes kept), the device's value where the
    // person chose to keep it, or the dialog's copy when nothing was written. The fill is
    // no act of the person's, though it runs inside the click.
    m_stored = DisplaySettings(m_working.Cfg0);
    m_settings = m_stored;
    {
        const uikit::FillingControls filling(this);
        ShowSettings();
    }
    // Ticks at once, so that the Apply button follows the new values without waiting for the
    // timer.
    OnTimer();
}

bool DisplayDialog::OnOK()
{
    if (!ValidateEntries())
        return false;
    CollectControls();
    // Without further ticks, the copy just collected is the one that CopyBack reads after the
    // dialog closes.
    m_timer->stop();
    return true;
}

}  // namespace displays
