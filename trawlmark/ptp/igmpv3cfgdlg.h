// "IGMPv3 Configuration": the IGMPv3 source filter of a master clock, up to eight IPv4
// sources to include and eight to exclude when the device joins multicast groups. The
// PTP dialogs of both platforms open it on a copy of their 65-byte IGMP record; OK writes
// the sorted lists into that record (the version byte is shown only), Cancel leaves it.
#pragma once

#include <array>
#include <cstdint>

#include "uikit/dialog.h"

class IPv4AddressEdit;

class CIgmpV3CfgDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 313, IDC_VERSION = 2030 };
    static constexpr int kIncludedIds[8] = {2028, 2012, 2013, 2014, 2015, 2016, 2017, 2018};
    static constexpr int kExcludedIds[8] = {2029, 2020, 2021, 2022, 2023, 2024, 2025, 2026};
    using Record = std::array<uint8_t, 65>;

    // `record` is written on OK only; it must outlive the dialog.
    CIgmpV3CfgDlg(QWidget* parent, Record& record);

    // An act on any source of a list writes the whole list of IGMP_CFG (it is stored sorted).
    std::optional<uikit::WrittenBytes> BytesWritten() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    Record& m_record;
    std::array<IPv4AddressEdit*, 8> m_included{};
    std::array<IPv4AddressEdit*, 8> m_excluded{};
};

// Runs CIgmpV3CfgDlg on a copy of `record` and puts the copy back after OK; the result.
int EditIgmpRecord(QWidget* parent, CIgmpV3CfgDlg::Record& record);
