// "Edit IP Address Range": the first and the last address of one range entry.
#pragma once

#include "trawlmark/iplists/ipaddresspairsubdlg.h"

inline constexpr AddressPairEntryTexts kRangeEntryTexts{"Edit IP Address Range", "Starting Range", "Ending Range"};

class IPRangeSubDlg : public AddressPairEntryDlg<kRangeEntryTexts> {
    Q_OBJECT
public:
    enum : int { IDD = 213 };
    using AddressPairEntryDlg::AddressPairEntryDlg;
};
