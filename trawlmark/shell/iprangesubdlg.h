// "Edit IP Address Range": the first and the last address of one range entry.
#pragma once

#include "trawlmark/shell/ipaddresspairsubdlg.h"

class IPRangeSubDlg : public IPAddressPairSubDlg {
    Q_OBJECT
public:
    enum : int { IDD = 213 };
    // Network-order addresses; both zero opens it empty.
    explicit IPRangeSubDlg(QWidget* parent, uint32_t first = 0, uint32_t last = 0)
        : IPAddressPairSubDlg(parent, QStringLiteral("Edit IP Address Range"), QStringLiteral("Starting Range"),
                              QStringLiteral("Ending Range"), first, last)
    {
    }
};
