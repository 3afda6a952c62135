// The two "GPS/GNSS receiver" dialogs behind the input control's "GPS/GNSS" button.
// CTzk1000GpsModuleDlg edits only the nanosecond offset of the receiver's top-of-second
// pulse; CTzk1000GpsUbloxModuleDlg, for a u-blox receiver, also edits the UBLOX record
// (gnssreceiver.h) and can flag the receiver for a reset to its defaults. Both hold the
// offset in a member that their opener writes into CFG_1 bytes 184-187 after OK; without
// the offset feature that member is 0; after "Reset to Defaults" it is the offset the
// clock already holds (a receiver reset is no reason to lose the cable delay).
//
// The u-blox dialog edits a copy of the record that only a passing OK (or "Reset to
// Defaults") hands back, so Cancel after a refused OK leaves the working copy as it was.
// Nothing is sent from here: the root dialog's Apply writes CFG_1 and the record.
#pragma once

#include <optional>

#include "trawlmark/refinputs/gnssreceiver.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/dialog.h"

class CTzk1000NetAppliance;
class QCheckBox;
class QLineEdit;
class QRadioButton;

class CTzk1000GpsModuleDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 243,
        IDC_OFFSET_LABEL = 1082,
        IDC_OFFSET = 1424,
    };

    CTzk1000GpsModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working, bool offsetSupported);

    // The offset the person gave; none when they left it (the clock's stays).
    std::optional<int32_t> Offset() const { return m_offset; }

    // The offset its four bytes of CFG_1.
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    const CTzk1000NetAppliance& m_working;
    bool m_offsetSupported;
    std::optional<int32_t> m_offset;
    QLineEdit* m_offsetEdit = nullptr;
};

class CTzk1000GpsUbloxModuleDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 263,
        IDC_INTERFERENCE_ENABLE = 1076,
        IDC_INTERFERENCE_GROUP = 1077,
        IDC_INTERFERENCE_DISABLE = 1078,
        IDC_CONTINUOUS_WAVE = 1080,
        IDC_BROADBAND = 1081,
        IDC_OFFSET_LABEL = 1082,
        IDC_BROADBAND_LABEL = 1083,
        IDC_CONTINUOUS_WAVE_LABEL = 1084,
        IDC_SURVEY_IN = 1085,
        IDC_GPS = 1086,
        IDC_GLONASS = 1087,
        IDC_GALILEO = 1088,
        IDC_BEIDOU = 1089,
        IDC_CONSTELLATION_GROUP = 1090,
        IDC_AUGMENTATION_GROUP = 1091,
        IDC_RESET_DEFAULTS = 1094,
        IDC_DGPS = 1166,
        IDC_QZSS = 1167,
        IDC_IMES = 1168,
        IDC_SBAS = 1169,
        IDC_OFFSET = 1424,
    };
    // The eight boxes of UBLOX byte 16, bit 0 first.
    static constexpr int kGnssBoxIds[8] = {IDC_GPS,  IDC_GLONASS, IDC_GALILEO, IDC_BEIDOU,
                                           IDC_SBAS, IDC_QZSS,    IDC_IMES,    IDC_DGPS};

    CTzk1000GpsUbloxModuleDlg(QWidget* parent, const CTzk1000NetAppliance& working, bool offsetSupported);

    // The offset the person gave; none when they left it (the clock's stays).
    std::optional<int32_t> Offset() const { return m_offset; }
    const clockconfig::UbloxRecord& Record() const { return m_record; }

    // The offset its four bytes of CFG_1; the radios, the box and the thresholds their
    // bytes of UBLOX; every constellation and augmentation box the one byte of their bits
    // (ticking GPS also ticks QZSS).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

    void OnResetDefaults();

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const CTzk1000NetAppliance& m_working;
    bool m_offsetSupported;
    std::optional<int32_t> m_offset;
    clockconfig::UbloxRecord m_record{};
};

namespace clockconfig {

// "GPS/GNSS" with any receiver but a u-blox one, and with a u-blox receiver: run the
// dialog, and on OK store its offset (and the u-blox record) into the working copy.
int OpenGpsModule(const LaunchContext& context);
int OpenGpsUbloxModule(const LaunchContext& context);

}  // namespace clockconfig
