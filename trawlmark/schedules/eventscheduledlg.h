// "Event Schedule": the scheduled events of one type (brightness, colour or relay) of a
// master clock, listed, added, edited and deleted; and OpenEventSchedule, which runs it
// and uploads the schedule after OK.
//
// At opening the dialog asks the device for its schedule status (request 110) and then
// for every event of its type (request 111), which the reply thread stores in the live
// device object's list; a progress window shows the wait and the window keeps running.
// The dialog then edits a copy of that list: the live object keeps what the device
// reported until an upload after OK has sent the copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "corvalink/schedevents.h"
#include "trawlmark/schedules/eventschedule.h"
#include "trawlmark/shell/controls/progresswnd.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class ReportList;

namespace clockconfig {
struct LaunchContext;
}

class TzkSchedBrightness : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 239,
        IDC_ADD = 1023,
        IDC_DELETE = 1024,
        IDC_EDIT = 1025,
        IDC_LIST = 1097,
        IDC_TYPE_COUNT = 1120,
        IDC_TOTAL = 1121,
        IDC_MAXIMUM = 1122,
        IDC_ADDED = 1123,
        IDC_DELETED = 1124,
        IDC_STATE = 1186,
    };
    static constexpr int kPolls = 80;
    static constexpr int kPollSpacingMs = 250;

    // `eventType`: 1 brightness, 2 colour, 3 relay.
    TzkSchedBrightness(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                       uint8_t eventType);
    ~TzkSchedBrightness() override;

    // The edited schedule (events of the dialog's type only).
    EventList& Events() { return m_events; }
    // Events of this type: the device's count, plus those added, less those deleted.
    uint16_t TypeCount() const { return m_count; }
    // Both downloads succeeded.
    bool Downloaded() const { return m_downloaded; }
    // Whether the events differ from those the dialog showed on opening (an add, an edit
    // that changed a field, a delete).
    bool Changed() const;

    void OnBnClickedAdd();
    void OnBnClickedEdit();
    void OnBnClickedDelete();

    // Run at OK (the Enter key too): false keeps the window open with its events.
    void SetOkStep(std::function<bool()> step) { m_okStep = std::move(step); }

    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // Request 110 until the device answers: 1, or -1.
    int DownloadScheduleStatus();
    // Request 111 until the live list holds the announced count: 1, or -1. `legacy`: four
    // tries of 80 polls each, no early end of a try, no log lines.
    int DownloadEvents(bool legacy);
    int DownloadEventsLegacy() { return DownloadEvents(true); }
    // Rows for the events, by id; `renumber` first numbers them 0, 1, 2 ... in list order.
    void FillList(bool renumber);
    // The event of the selected row, or null.
    CQVEvent* SelectedEvent() const;
    // The device's current brightness level (live CFG_0 byte 69, bits 0-3).
    uint8_t BrightnessNow() const;
    void ShowCounts();
    void OnSelectionChanged();

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    uint8_t m_type;
    EventList m_events;
    // The events as they were shown on opening, as records.
    std::vector<std::vector<uint8_t>> m_opened;
    schedules::ScheduleStatus m_status;
    uint16_t m_count = 0;
    unsigned m_added = 0;
    unsigned m_deleted = 0;
    bool m_downloaded = false;
    ReportList* m_list = nullptr;
    CProgressWnd m_progress;
    std::function<bool()> m_okStep;
};

namespace schedules {

// What becomes of the working copy's list when the operator gives no password after OK:
// the display dialog takes the edited list all the same, the root dialog keeps its own.
enum class WithoutPassword { KeepWorkingList, TakeEditedList };

// Runs the event schedule of `eventType` (1 brightness, 2 colour, 3 relay) for `live`;
// `working` is the configuration's working copy. On OK with the events changed (OK on
// the schedule as shown sends nothing and changes nothing), after the device's password:
// the edited events go out through the working copy (112 per event, then 113, or 114 for
// an empty schedule), and then become the live device's and the working copy's list of
// the type. The device takes an event without a word but refuses a wrong password: after
// the first request and after the last, the upload waits for the device's answer to a
// status request (110) sent behind it, which comes after any refusal. A refusal stops the
// upload there, with the "Password Error" box; a device that answers nothing stops it
// with a "Communication Error" box. Either way the window stays open with the edited
// events, and both copies keep the list the device held. While they go out the window paints and its timers run, but the input of
// every window waits (uikit::UiWait) and reaches them only after the last request, so
// no Apply or other schedule can send between them. Without a password nothing is sent
// and `withoutPassword` says what the working copy's list becomes. Returns the dialog's
// result; a type other than 1, 2 or 3 is refused ("Programming Error") and gives IDCANCEL.
int OpenEventSchedule(QWidget* parent, CTzk1000NetAppliance& working,
                      const std::shared_ptr<CTzk1000NetAppliance>& live, uint8_t eventType,
                      WithoutPassword withoutPassword = WithoutPassword::KeepWorkingList);

}  // namespace schedules

// "View / Set Relay Schedule" on a clock that keeps event schedules: the relay events.
int OpenRelayEventSchedule(const clockconfig::LaunchContext& context);
