// What the two "Display Properties" dialogs of the master clocks share (the digital
// displays' CTzkDisplayPropertiesDlg and the network displays' CTzkJYUDisplayPropertiesDlg):
// their copy of the display part of CFG_0, OK, Cancel and "Apply" with the 250 ms timer,
// Apply's write of section 0, the blanking-delay check, and the opener that copies the
// dialog's bytes into the working copy on OK.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/displays/displaysettings.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace uikit {
class Form;
}

namespace displays {

class DisplayDialog : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_APPLY = 1047 };
    static constexpr int kTimerMs = 250;

    // The dialog's bytes: what the controls give of the fields the person acted on, every
    // other field as the working copy held it (see DisplaySettings::KeptUnlessActed).
    DisplaySettings Settings() const;
    // Whether the dialog's copy holds CFG_0 bytes 414-425 besides 66-119.
    bool WritesTail() const { return m_withTail; }

    virtual void CollectControls() = 0;
    // Every control from the dialog's copy.
    virtual void ShowSettings() = 0;
    // A field and the controls whose acts set it (directly or through their rules).
    struct FieldControls {
        DisplayField field;
        std::vector<int> controls;
    };
    // Every field the dialog sets and the controls that set it: what OK takes of an act,
    // and so the bytes each control may write.
    virtual std::vector<FieldControls> Fields() const = 0;
    // The fields of the controls the person acted on.
    std::vector<DisplayField> ActedFields() const;
    // Each control's bytes of CFG_0, from Fields().
    std::optional<uikit::WrittenBytes> BytesWritten() const override;
    virtual bool ValidateEntries() = 0;
    // Timer 1: collects or not, and enables "Apply".
    virtual void OnTimer() = 0;
    // Checks and collects, puts the copy into the working copy and writes section 0 through
    // `m_writeNow` (the root dialog's road).
    void OnBnClickedApply();
    // The root dialog's write of sections, which "Apply" calls (OpenDisplayDialog gives it).
    void SetSectionWriter(clockconfig::LaunchContext::SectionWriter writer);

protected:
    DisplayDialog(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                  bool withTail);

    bool OnOK() override;
    // "&OK", "&Cancel" and "&Apply" on a row of `form`.
    void AddButtons(uikit::Form& form);
    // Called once the controls show the settings: starts the timer.
    void StartTimer();
    bool Checked(int id) const;
    // Checks `id` (none for 0) and unchecks the rest of `group`.
    void CheckOnly(int id, std::initializer_list<int> group);
    // While `enabled` is ticked (and can be), the delay in `seconds` must be 1..31536000;
    // else the "Invalid Entry" box with `boxFlags`, the edit's first characters selected.
    bool DashSecondsAccepted(const QCheckBox* enabled, QLineEdit* seconds, unsigned boxFlags);
    // The box of a refused entry, the focus and selection on `edit`; false.
    bool RefuseEntry(QLineEdit* edit, const char* text, unsigned boxFlags);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    DisplaySettings m_settings;
    QPushButton* m_apply = nullptr;

private:
    // The working copy's bytes when the dialog opened.
    DisplaySettings m_stored;
    bool m_withTail;
    QTimer* m_timer = nullptr;
    clockconfig::LaunchContext::SectionWriter m_writeNow;
};

// A number typed into a digits-only edit (empty reads as 0).
uint32_t TypedNumber(const QLineEdit* edit);

// The dialog's bytes into the working copy's CFG_0.
void CopyBack(const DisplayDialog& dialog, CTzk1000NetAppliance& working);

// The root dialog's "Display Properties": runs `Dialog` on the working copy and on OK
// copies the dialog's bytes into its CFG_0.
template <class Dialog>
int OpenDisplayDialog(const clockconfig::LaunchContext& context)
{
    Dialog dialog(context.parent, context.working, context.live);
    dialog.SetSectionWriter(context.writeNow);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK)
        CopyBack(dialog, context.working);
    return result;
}

}  // namespace displays
