// The six tab pages of the PTP data-set viewer (ptpadvdlg.h), one per IEEE 1588 data set,
// each in the form of devices from firmware 5.10 (refreshed from the live status record)
// and, as its _OLD twin, of older devices (filled once from the PTP record). The texts come
// from ptpdatasets.h; the pages store nothing in any record: the viewer reads their
// editable fields in its OK.
//
// The "True"/"False" radio pairs are exclusive within their pair only, and every radio of
// a page can be cleared (a blanked status shows neither).
#pragma once

#include <optional>
#include <string>

#include <initializer_list>
#include <map>
#include <utility>

#include "trawlmark/ptp/ptpdatasets.h"
#include "trawlmark/shell/controls/tabctrlzmk.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace uikit {
class Form;
}

// What every page shares: the fill of its controls by id, and its radio pairs.
class CPtpDsPage : public CTabPageZmk {
    Q_OBJECT
public:
    // Texts, radio pairs and combo boxes by id, without firing a handler.
    void Apply(const reference::PageFill& fill);
    bool IsTrue(int trueId) const;
    QString TextOf(int id) const;
    // What the viewer's OK takes from a control: its value where the person acted on it,
    // nullopt where nobody touched it.
    std::optional<std::string> ActedText(int id) const;
    std::optional<bool> ActedTrue(int trueId) const;
    std::optional<int> ActedIndex(int id) const;

protected:
    CPtpDsPage(QWidget* parent, bool older);
    // A row "label  True  False"; a click checks its button and clears the partner.
    void AddTrueFalse(uikit::Form& form, const QString& label, int trueId, int falseId);
    QLineEdit* AddReadOnly(uikit::Form& form, const QString& label, int id);
    // One read-only row per (label, id).
    void AddReadOnly(uikit::Form& form, std::initializer_list<std::pair<const char*, int>> rows);

    bool m_older;
    std::map<int, std::pair<QRadioButton*, QRadioButton*>> m_pairs;  // by the "True" id
};

class CPtpDefaultDsDlg : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 233 };
    explicit CPtpDefaultDsDlg(QWidget* parent, bool older = false);
    void UpdateStatus(bool blank, corva::ConstByteSpan misc, corva::ConstByteSpan status);
    // The editable values into `entries`.
    void ReadEntries(reference::PtpAdvEntries& entries) const;
};
class CPtpDefaultDsDlg_OLD : public CPtpDefaultDsDlg {
    Q_OBJECT
public:
    enum : int { IDD = 268 };
    explicit CPtpDefaultDsDlg_OLD(QWidget* parent) : CPtpDefaultDsDlg(parent, true) {}
};

class CPtpFmdsDlg : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 234 };
    explicit CPtpFmdsDlg(QWidget* parent, bool older = false);
    // Entry `index` (26 bytes; empty: a blank in every field).
    void ShowEntry(unsigned index, corva::ConstByteSpan entry);
    // The older page's display list: the numbers 0 to count - 1.
    void FillIndexes(int count);
};
class CPtpFmdsDlg_OLD : public CPtpFmdsDlg {
    Q_OBJECT
public:
    enum : int { IDD = 269 };
    explicit CPtpFmdsDlg_OLD(QWidget* parent) : CPtpFmdsDlg(parent, true) {}
};

class CPtpParentDS : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 232 };
    explicit CPtpParentDS(QWidget* parent, bool older = false);
    void UpdateStatus(bool blank, corva::ConstByteSpan status);
};
class CPtpParentDS_OLD : public CPtpParentDS {
    Q_OBJECT
public:
    enum : int { IDD = 267 };
    explicit CPtpParentDS_OLD(QWidget* parent) : CPtpParentDS(parent, true) {}
};

class CPtpCurrentDsDlg : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 235 };
    explicit CPtpCurrentDsDlg(QWidget* parent, bool older = false);
};
class CPtpCurrentDsDlg_OLD : public CPtpCurrentDsDlg {
    Q_OBJECT
public:
    enum : int { IDD = 270 };
    explicit CPtpCurrentDsDlg_OLD(QWidget* parent) : CPtpCurrentDsDlg(parent, true) {}
};

class CPtpTimePropertiesDsDlg : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 236 };
    explicit CPtpTimePropertiesDsDlg(QWidget* parent, bool older = false);
    // The when-master values from the record: without the marker they cannot be edited.
    void FillAtOpen(corva::ConstByteSpan misc);
    void UpdateStatus(bool blank, corva::ConstByteSpan status);
    void ReadEntries(reference::PtpAdvEntries& entries) const;
};
class CPtpTimePropertiesDsDlg_OLD : public CPtpTimePropertiesDsDlg {
    Q_OBJECT
public:
    enum : int { IDD = 271 };
    explicit CPtpTimePropertiesDsDlg_OLD(QWidget* parent) : CPtpTimePropertiesDsDlg(parent, true) {}
};

class CPtpPortDsDlg : public CPtpDsPage {
    Q_OBJECT
public:
    enum : int { IDD = 237 };
    explicit CPtpPortDsDlg(QWidget* parent, bool older = false);
    // Fills the fields of the record; on the newer page they become the last accepted
    // texts, and its log sync interval the current one. `checksRanges`: the device's
    // firmware is 5.22.4 or later, so the interval fields are checked against the
    // profile's ranges as they lose the focus.
    void FillAtOpen(corva::ConstByteSpan misc, bool checksRanges);
    void UpdateStatus(bool blank, corva::ConstByteSpan misc, corva::ConstByteSpan status);
    void ReadEntries(reference::PtpAdvEntries& entries) const;

    void OnChangeInterval(int id);
    void OnKillFocusInterval(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_checksRanges = false;
    bool m_checking = false;  // a range box is up
    int m_logSync = 0;
    std::map<int, QString> m_accepted;  // the last accepted text of each editable interval
    std::map<int, QString> m_opened;    // and the text it showed at opening
};
class CPtpPortDsDlg_OLD : public CPtpPortDsDlg {
    Q_OBJECT
public:
    enum : int { IDD = 272 };
    explicit CPtpPortDsDlg_OLD(QWidget* parent) : CPtpPortDsDlg(parent, true) {}
};
