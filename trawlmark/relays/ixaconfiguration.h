// "QV-IXA Configuration": the relay controller's two control characters, the abort and the
// reset character (the 4-byte record of reply 195: bytes 0 and 1 carried unchanged, byte 2
// the abort character, byte 3 the reset character). It reads them when it opens, and "Save"
// reads the record again, puts the characters the person typed over it (what the device
// changed meanwhile is never written back; a character it changed that the person typed
// over too is asked about), writes it (request 194) and reads it back
// (request 195) until the device holds it, in up to three rounds; a refused password stops the save at once with
// the "Password Error" box (nothing more goes out with it), the dialog and its edits stay.
// The opener copies nothing back: the dialog writes the working copy itself.
//
// A one-character field shows its byte as the character; a byte no field can show (a
// control code) leaves the field empty and is named in it, greyed ("0x03"), so that the
// person sees it is set; an empty field keeps the byte. A character typed into a field that
// holds one replaces it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"
#include "uikit/writtenbytes.h"

class CProgressWnd;
class CTzk1000NetAppliance;

class CIXAConfiguration : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 288,
        IDC_ABORT = 1262,
        IDC_RESET = 1263,
        IDC_SAVE = 1957,
    };
    // The download at opening: this many requests and on while a late device may still
    // answer (TriesForLateAnswer), each awaited this long.
    static constexpr int kDownloadTries = 3;
    static constexpr int kDownloadWaitMs = 350;
    // "Save": up to this many rounds of a write, a pause of kPauseSteps x kPauseStepMs, and
    // read-backs awaited kReadBackWaitMs each for kReadBackMs and on while a late device may
    // still answer.
    static constexpr int kSaveRounds = 3;
    static constexpr int kPauseSteps = 20;
    static constexpr int kPauseStepMs = 50;
    static constexpr int kReadBackMs = 1000;
    static constexpr int kReadBackWaitMs = 200;
    static constexpr int kProgressEnd = 6000;

    CIXAConfiguration(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);

    // "Save".
    void OnBnClickedSave();
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;  // the Enter key: Store, then the dialog ends
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Download();
    // Request 195 until the device answered (kDownloadTries and on while a late device may
    // still answer, kDownloadWaitMs apart); `requests`, when given, counts those sent.
    bool RequestRecord(int* requests = nullptr);
    // "Communication Error": the configuration could not be downloaded.
    void TellDownloadFailed();
    // The edits into the working copy's record: a non-empty edit sets its byte.
    void Store();
    // Before a save: the record as the device holds it now (read again), with the
    // characters the person typed over it, into the working copy; the fields nobody typed
    // in show the device's. A typed character whose field the device changed too since the
    // window read it is asked about first (trawlmark::AskWhichValue): No keeps the device's.
    // The record is taken from two copies that agree (trawlmark::ReadUntilCopiesAgree): a
    // read that brought it once and found what the window read, or two reads that found the
    // same; a device whose copies keep disagreeing is named and nothing is taken.
    // NotRead when the device did not answer; Stopped, with nothing taken and the edits
    // kept, when the copies never agreed or the person chose Cancel.
    enum class Taken { Taken, NotRead, Stopped };
    Taken TakeHeldRecord();
    enum class RoundResult { Verified, NotVerified, Refused };
    // One write and its read-back; Refused as soon as `refused` says the device refused the
    // password.
    RoundResult SaveRound(const char* password, CProgressWnd& progress, const std::function<bool()>& refused);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    // The record as the window last read it (at opening, then at each save's read).
    std::array<uint8_t, 4> m_read{};
};

// Input Control's "QV-IXA Settings": the dialog on the working copy and the live device.
int OpenIxaConfiguration(const clockconfig::LaunchContext& context);
