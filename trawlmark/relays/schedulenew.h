// "Set Relay Schedule": the single relay entry of clocks whose firmware predates event
// schedules (legacyrelayentry.h). It reads the entry from the device when it opens (request
// 24), lets the operator edit it and on "Apply" hands it to its opener, which stores it in
// the working copy and sends it to the device at once (request 23).
#pragma once

#include <memory>
#include <optional>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/relays/legacyrelayentry.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CTzk1000NetAppliance;
class QLineEdit;
class QSpinBox;

class CScheduleNew : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 252,
        IDC_HOUR = 1034,
        IDC_MINUTE = 1035,
        IDC_SECOND = 1036,
        IDC_UPDOWN = 1038,
        IDC_24_HOUR = 1205,
        IDC_NAME = 1243,
        IDC_ACTIVE = 1248,
        IDC_DURATION = 1249,
        IDC_12_HOUR = 1260,
        IDC_AM = 1261,
        IDC_PM = 1262,
        IDC_FORMAT_GROUP = 1263,
        IDC_HALF_DAY_GROUP = 1264,
        IDC_MESSAGE = 1267,
    };
    // Request 24: up to this many sends, each followed by this many looks this far apart.
    static constexpr int kTries = 3;
    static constexpr int kLooks = 10;
    static constexpr int kLookMs = 100;

    CScheduleNew(QWidget* parent, std::shared_ptr<CTzk1000NetAppliance> live);

    // The entry as read from the device and, after "Apply", as edited.
    const relays::LegacyEntry& Entry() const { return m_entry; }
    // Whether OK took anything the person changed; OK on the entry as shown keeps the
    // stored entry as it is (also one whose time the fields cannot show).
    bool Edited() const { return m_edited; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;  // "Apply" (OnBnClickedApply)

private:
    bool ReadEntry();
    void ShowEntry();
    void OnTimeEdited(relays::LegacyField field, QLineEdit* edit);
    void OnTimeFocused(relays::LegacyField field, QLineEdit* edit);
    void OnUpDown(int position);
    void OnTimeFormat();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<CTzk1000NetAppliance> m_live;
    relays::LegacyEntry m_entry{};
    // Whether the device kept an entry when the dialog opened: over none, "Apply" makes a
    // new one of every field as shown.
    bool m_entryStored = false;
    bool m_edited = false;
    QLineEdit* m_buddy = nullptr;  // the time edit the up-down control moves
};

// The root dialog's "View / Set Relay Schedule" on a clock that keeps the single entry:
// the dialog; after "Apply" its entry goes into the working copy and, once a password is
// given, to the device.
int OpenLegacyRelayEntry(const clockconfig::LaunchContext& context);
