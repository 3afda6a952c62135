// "Alpha Display Configuration": the three messages of a master clock's alphanumeric
// display, which of them and the date are shown, the date mode, the scroll speed and the
// static hold duration, on a copy of the 12ALPHA record (alphadisplay.h). Stored messages
// the display cannot show are announced and shown blank, and kept unless retyped; typing
// keeps to the displayable characters and 100 characters. OK lays out the messages typed
// for the display's width. The opener copies the record back after OK; the root dialog's
// Apply writes it.
#pragma once

#include <array>

#include <QString>

#include "trawlmark/serialtime/alphadisplay.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class QLineEdit;

class C12alphaConfigDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 216,
        IDC_MESSAGE_1 = 1425,
        IDC_MESSAGE_2 = 1427,
        IDC_MESSAGE_3 = 1428,
        IDC_SHOW_MESSAGE_3 = 1166,
        IDC_SHOW_MESSAGE_2 = 1167,
        IDC_SHOW_MESSAGE_1 = 1168,
        IDC_HOLD = 1629,
        IDC_SCROLL_SPEED = 1630,
        IDC_DATE_MODE = 1632,
        IDC_SHOW_DATE = 1633,
    };
    static constexpr int kMessageIds[clockconfig::kAlphaMessageCount] = {IDC_MESSAGE_1, IDC_MESSAGE_2, IDC_MESSAGE_3};

    // `record`: the copy of the working copy's 12ALPHA record; `deviceId` the working
    // copy's, which gives the display's width.
    C12alphaConfigDlg(QWidget* parent, uint32_t deviceId, const clockconfig::AlphaRecord& record);

    const clockconfig::AlphaRecord& Record() const { return m_record; }

    // Each message its field, the boxes the shown flags, the list and sliders their bytes.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OnMessageEdited(size_t message, const QString& text);

    size_t m_width;
    clockconfig::AlphaRecord m_record;
    std::array<QLineEdit*, clockconfig::kAlphaMessageCount> m_edits{};
    std::array<QString, clockconfig::kAlphaMessageCount> m_accepted;  // the text before the last change
    std::array<QString, clockconfig::kAlphaMessageCount> m_opened;    // the text shown at opening
    // Whether the operator moved the scroll speed and hold sliders: a held value outside a
    // slider's range (a display never set holds zeros) is kept until its slider is moved.
    bool m_speedMoved = false;
    bool m_holdMoved = false;
};

namespace clockconfig {

// The root dialog's "Alpha Configuration": on OK the dialog's record replaces 12ALPHA.
int OpenAlphaConfig(const LaunchContext& context);

}  // namespace clockconfig
