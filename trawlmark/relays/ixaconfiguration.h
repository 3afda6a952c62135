// "QV-IXA Configuration": the relay controller's two control characters, the abort and the
// reset character (the 4-byte record of reply 195: bytes 0 and 1 carried unchanged, byte 2
// the abort character, byte 3 the reset character). It reads them when it opens, and "Save"
// writes the working copy's record (request 194) and reads it back (request 195) until the
// device holds it, in up to three rounds. The opener copies nothing back: the dialog
// writes the working copy itself.
#pragma once

#include <memory>

#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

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
    // The download at opening: up to this many requests, each awaited this long.
    static constexpr int kDownloadTries = 3;
    static constexpr int kDownloadWaitMs = 350;
    // "Save": up to this many rounds of a write, a pause of kPauseSteps x kPauseStepMs, and
    // read-backs awaited kReadBackWaitMs each for at most kReadBackMs.
    static constexpr int kSaveRounds = 3;
    static constexpr int kPauseSteps = 20;
    static constexpr int kPauseStepMs = 50;
    static constexpr int kReadBackMs = 1000;
    static constexpr int kReadBackWaitMs = 200;
    static constexpr int kProgressEnd = 6000;

    CIXAConfiguration(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live);

    // "Save".
    void OnBnClickedSave();

protected:
    void OnInitDialog() override;
    bool OnOK() override;  // the Enter key: Store, then the dialog ends
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Download();
    // The edits into the working copy's record: a non-empty edit sets its byte.
    void Store();
    // One write and its read-back; true when the device then held the working copy's record.
    bool SaveRound(const char* password, CProgressWnd& progress);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
};

// Input Control's "QV-IXA Settings": the dialog on the working copy and the live device.
int OpenIxaConfiguration(const clockconfig::LaunchContext& context);
