// "Relay Schedule": the schedules of every relay of a relay controller (family 2069), one
// list row per event, edited in place and saved to the controller with verification.
//
// At opening the controller's feature set (request 190) and every relay's schedule
// (request 191, one reply per relay) are downloaded; a controller below firmware 5.14.53,
// one that does not answer, or one beyond what the editor handles, is told in a box and
// the dialog closes. The working copy's relay records are the editing buffer between the
// list and the device: RowsToRecords rewrites them from the rows, FillList the rows from
// them. Descriptions and the title exist only here and in schedule files.
//
// "Save Changes" writes only the relays the person changed, each over what the controller
// holds at the time: the schedules are read again first, a relay the controller changed
// meanwhile too is named and written only when the person says so, and the relays nobody
// changed here are shown as the controller holds them.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "trawlmark/relays/relayschedule.h"
#include "trawlmark/shell/controls/listctrlenh.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QComboBox;
class QLineEdit;

namespace shellctl {
class CDaysTimeEdit;
}

namespace clockconfig {
struct LaunchContext;
}

// "Edit Event Time": one masked edit for a "Scheduled Time" cell.
class CIXAEditTimeDlg : public CListCtrlEnhDlg {
    Q_OBJECT
public:
    enum : int { IDD = 286, IDC_TIME = 1958 };

    CIXAEditTimeDlg(QWidget* parent, const char* mask);
    shellctl::CDaysTimeEdit* Edit() const { return m_edit; }

protected:
    // Shows the cell text, read through the mask.
    void OnInitDialog() override;
    // Stores the edit's value, formatted with the mask, as the cell text.
    bool OnOK() override;

private:
    shellctl::CDaysTimeEdit* m_edit = nullptr;
};

class CIXARelaySchedule : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 284,
        IDC_LIST = 1097,
        IDC_RELAY = 1954,
        IDC_SOURCE = 1955,
        IDC_TITLE = 1262,
        IDC_ADD_EVENT = 1023,
        IDC_DELETE_EVENTS = 1024,
        IDC_CLEAR_RELAY = 1067,
        IDC_SAVE_CHANGES = 1957,
        IDC_IMPORT = 1961,
        IDC_EXPORT = 1962,
    };
    enum Column : int { COL_RELAY, COL_DESCRIPTION, COL_TYPE, COL_TIME, COL_DIRECTION, COL_ACTION };
    // Each request for the schedules is awaited this long (asked again while a late
    // device may still answer, TriesForLateAnswer).
    static constexpr int kScheduleWaitMs = 2000;

    CIXARelaySchedule(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live, CTzk1000NetAppliance& working);
    ~CIXARelaySchedule() override;

    // The opening failed (and was told): the dialog closes itself.
    bool InitFailed() const { return m_initFailed; }

    void FillList();
    void RowsToRecords();
    // The relay index of "Select relay:" and the source of "Time source:".
    unsigned GetSelectedRelay() const;
    uint8_t GetSelectedTimeSource() const;

    void OnBnClickedAddEvent();
    void OnBnClickedDeleteEvents();
    void OnBnClickedClearRelay();
    void OnBnClickedSaveChanges();
    void OnBnClickedExportSchedule();
    void OnBnClickedImportSchedule();

    // How Export and Import ask for a file: the path as the file dialog gives it, empty
    // when cancelled. The save dialog asks before it overwrites. Tests replace it; the
    // previous one is returned, and an empty function restores the file dialog.
    using FileChooser = std::function<QString(QWidget* parent, bool save)>;
    static FileChooser SetFileChooser(FileChooser chooser);

    CListCtrlEnh* List() const { return m_list; }
    CIXAEditTimeDlg& CountEditor() { return m_countEditor; }
    CIXAEditTimeDlg& UtcEditor() { return m_utcEditor; }
    const relays::RelayDescriptionMap& Descriptions() const { return m_descriptions; }
    unsigned RelayCount() const { return m_relayCount; }
    unsigned EventsPerRelay() const { return m_eventsPerRelay; }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DownloadFeatures();
    bool DownloadSchedules();
    // The relays' schedules as the controller holds them now (request 191, one answer per
    // relay): those that answered, once every relay of `needed` (null: every relay) has;
    // nothing when they did not answer in time.
    std::optional<RelayScheduleMap> ReadSchedules(const RelayScheduleMap* needed);
    // At a save, once the password was given: the controller's schedules read again, and
    // of the relays the person changed since the last read (`toSave`, their records),
    // those the controller also changed meanwhile asked about one by one (kept only on
    // Yes). The relays the person did not change become the controller's in the editor.
    // False, told, when the schedules could not be read.
    bool RebaseOnController(RelayScheduleMap& toSave);
    // Tells `text` as a "Communication Error" and posts the dialog's close.
    void FailOpening(const std::string& text);
    RelayScheduleMap WorkingRecords() const;
    void StoreWorkingRecords(const RelayScheduleMap& records);
    std::vector<relays::RelayRow> ListRows() const;
    // The person's edit of a cell, recorded in its row's origin.
    void OnCellActed(int row, int column);
    void ShowBox(const std::string& text, const char* title, unsigned flags);

    std::shared_ptr<CTzk1000NetAppliance> m_live;
    CTzk1000NetAppliance& m_working;
    CListCtrlEnh* m_list = nullptr;
    QComboBox* m_relayCombo = nullptr;
    QComboBox* m_sourceCombo = nullptr;
    CIXAEditTimeDlg m_countEditor;
    CIXAEditTimeDlg m_utcEditor;
    relays::RelayDescriptionMap m_descriptions;
    // The controller's schedules as downloaded at opening, and as read again at each save:
    // the person's changes are told apart from them.
    RelayScheduleMap m_held;
    // Where each row of the list came from (a row's item data is its index + 1; 0 for none).
    std::vector<relays::RowOrigin> m_origins;
    unsigned m_relayCount = 0;
    unsigned m_eventsPerRelay = 0;
    bool m_initFailed = false;
};

namespace clockconfig {
// "View / Set Relay Schedule" on a relay controller: the editor with the live device and
// the working copy; nothing is copied back (the editor saves to the device itself).
int OpenIxaRelaySchedule(const LaunchContext& context);
}  // namespace clockconfig
