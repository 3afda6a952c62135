// "Reference Priority Configuration" of a newer-platform device: its references in
// priority order, moved up and down with a spin control, and each one's "allowed" flag,
// in a copy of the reference priority block (refpriblock.h). The opener takes Block()
// back after OK.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trawlmark/refpriority/refpriblock.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QAbstractSpinBox;
class QCheckBox;
class QListWidget;

class CTrhmRefPriDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 353,
        IDC_ENABLE_SELECTED = 1165,
        IDC_REFERENCE_LIST = 2126,
        IDC_SPIN = 2127,
    };

    CTrhmRefPriDlg(QWidget* parent, const std::array<uint8_t, reference::kRefPriBlockSize>& block);

    const std::array<uint8_t, reference::kRefPriBlockSize>& Block() const { return m_block; }

    // The spin control's step: negative (its up arrow) moves the selected reference one
    // place up, positive one place down.
    void OnSpin(int delta);

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;

private:
    void OnSelectionChanged();
    void OnAllowClicked(bool checked);

    std::array<uint8_t, reference::kRefPriBlockSize> m_block{};
    std::vector<reference::RefPriRow> m_rows;
    // By entry: the references whose flag the person set with the box (they follow a move).
    std::array<bool, reference::kRefPriEntryCount> m_flagSet{};
    QListWidget* m_list = nullptr;
    QCheckBox* m_allow = nullptr;
};

// The root dialog's "Reference Priorities" launcher on the newer platform: the dialog on
// a copy of the working copy's block, which goes back on OK. Nothing is asked of the
// device. IDCANCEL (logged) when the working copy is not a newer-platform object.
int OpenTrhmRefPriDlg(const clockconfig::LaunchContext& context);
