// "Set Relay Schedule": the single relay entry of clocks whose firmware predates event
// schedules (legacyrelayentry.h). It reads the entry from the device when it opens (request
// 24), lets the operator edit it and on "Apply" hands it to its opener, which stores it in
// the working copy and sends it to the device at once (request 23).
//
// "Apply" reads the entry again first and puts the person's acts, field by whole field,
// over what the device holds then: a field nobody acted on keeps the device's value, also
// one the device changed without a word while the window was open; a field both sides
// changed is asked about. The time of day is one field: hour, minute and second with the
// 12/24-hour form and "AM"/"PM" that tell what the hour means.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "trawlmark/clockconfig/launchers.h"
#include "trawlmark/relays/legacyrelayentry.h"
#include "uikit/actedfields.h"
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

    // The entry as read from the device and, after "Apply", as it is to be written: the
    // person's acts over the entry as the device held it at "Apply".
    const relays::LegacyEntry& Entry() const { return m_entry; }
    // Whether OK took anything the person changed; OK on the entry as shown keeps the
    // stored entry as it is (also one whose time the fields cannot show).
    bool Edited() const { return m_edited; }
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;  // "Apply" (OnBnClickedApply)

private:
    // Request 24 until the device answered; `requests`, when given, counts those sent.
    bool ReadEntry(int* requests = nullptr);
    // "Unexpected Error": the device did not provide its entry.
    void TellNotProvided();
    void ShowEntry();
    // Shows control `id` as `form` holds its field.
    void ShowControl(int id, const relays::LegacyEntryForm& form);
    // "Apply" once the rules passed on `yours` (the window's entry with the acts in it):
    // the entry is read again (trawlmark::ReadUntilCopiesAgree) and becomes what the device
    // holds with the person's fields over it, each whole; a field the device changed too is
    // asked about (No shows the device's value in its controls). False keeps the dialog
    // open with the edits: the device did not answer, its copies never agreed, or the
    // person cancelled a question.
    bool OverWhatTheDeviceHolds(relays::LegacyEntry yours);
    // The fields of `yours` (the window's entry with the acts in it) the person changed that
    // the device changed too (`read`, what it holds now, against m_opened): those of
    // uikit::ChangedOnBothSides, the time's runs one question about the whole time.
    std::vector<uikit::BothChangedField> ChangedOnBothSides(const relays::LegacyEntry& yours,
                                                            const relays::LegacyEntry& read,
                                                            const std::vector<uikit::ActedField>& fields) const;
    // The entry the window opened on is gone from the device (deleted meanwhile, `read`'s
    // duration 0): the whole entry is one question. Yes writes `yours` whole, as the window
    // shows it; No keeps the deletion and writes nothing; Cancel (false) keeps the dialog
    // open with the edits.
    bool OverTheDeletedEntry(const relays::LegacyEntry& yours, const relays::LegacyEntry& read);
    // The bytes of the time of day, one field in every form (relays::kTimeRuns).
    static std::vector<uikit::RecordBytes> TimeFields();
    // Shows the window's entry in the controls that write `field`, as the device's own (no
    // act of the person's).
    void ShowDevicesValue(const uikit::RecordBytes& field);
    void OnTimeEdited(relays::LegacyField field, QLineEdit* edit);
    void OnTimeFocused(relays::LegacyField field, QLineEdit* edit);
    void OnUpDown(int position);
    void OnTimeFormat();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<CTzk1000NetAppliance> m_live;
    relays::LegacyEntry m_entry{};
    // The entry as the device held it when the window read it (and, for a field the person
    // chose to leave as the device holds it, as it holds it now): the person's changes are
    // told from the device's against it.
    relays::LegacyEntry m_opened{};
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
