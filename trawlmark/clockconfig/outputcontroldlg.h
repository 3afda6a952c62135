// "Output Control": the launcher of a master clock's time outputs (NTP server, time-code
// generators or, on the newer platform, the Quillgate ports, NMEA, NENA and
// Truetime/Kinemetrics messages, programmable pulse output, code-signal serial output).
// It shows the outputs the device has (controlrules.h), refuses what the device cannot do,
// opens each output's dialog on the working copy through launchers.h, and edits one
// setting itself: whether the device keeps serving time during a reference outage, and
// for how long (CFG_0 bytes 0-4, written into the working copy on OK). It sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "trawlmark/clockconfig/controlrules.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;

class CTzk1000OutputControlDlg : public uikit::Dialog, public clockconfig::OutputControlIds {
    Q_OBJECT
public:
    // `word0`, `word1`: CFG_0 bytes 0-3 and 4-7 as two little-endian words.
    CTzk1000OutputControlDlg(QWidget* parent, CTzk1000NetAppliance& working, std::shared_ptr<CTzk1000NetAppliance> live,
                             uint32_t word0, uint32_t word1);

    const clockconfig::TimeDisseminationSettings& Settings() const { return m_settings; }

    // A click on one of the output buttons.
    void OnOutputButton(int id);
    // "Time Code Generator" (or "Quillgates").
    virtual void OnTimeCodeGenerator();
    void OnTimeCodeGeneratorB();
    void OnTruetime();

    // The outage box CFG_0 byte 0, the duration bytes 1-4; the windows it opens declare theirs.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;
    // The root dialog's write of sections, handed to every window opened from here
    // (OpenOutputControl gives it).
    void SetSectionWriter(clockconfig::LaunchContext::SectionWriter writer) { m_writeNow = std::move(writer); }

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void OpenGenerator(int generatorIndex);
    void Open(clockconfig::SubDialog dialog, clockconfig::LaunchContext& context);

    CTzk1000NetAppliance& m_working;
    std::shared_ptr<CTzk1000NetAppliance> m_live;
    clockconfig::TimeDisseminationSettings m_settings;
    clockconfig::LaunchContext::SectionWriter m_writeNow;
};

// The root dialog's "Output Control" launcher: the dialog on the context's working copy
// with its CFG_0 bytes 0-7.
int OpenOutputControl(const clockconfig::LaunchContext& context);
