// The GNSS receiver pages, "GNSS (Status)" and "GNSS (Satellites)", fed by the GNSS kind
// (request 47, or 221 on the newer platform), and the first platform's "PTP" page, fed by
// request 73. Their texts come from gnsspagetexts.h.
#pragma once

#include <array>

#include "trawlmark/status/statuspages.h"

class QListWidget;
class QTreeWidget;

class CTzkStatusTabUbloxDlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 262 };
    CTzkStatusTabUbloxDlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
    void Clear() override {}  // a GNSS time-out leaves the last contents
    QListWidget* ReceiverList() const { return m_receiver; }

private:
    QListWidget* m_receiver = nullptr;
};

class CTzkStatusTabUblox2Dlg : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 261 };
    CTzkStatusTabUblox2Dlg();
    void Refresh(const CTzk1000NetAppliance& device) override;
    void Clear() override {}
    // GPS, GLONASS, Galileo, BeiDou.
    QTreeWidget* List(int index) const { return m_lists[static_cast<size_t>(index)]; }

private:
    std::array<QTreeWidget*, 4> m_lists{};
};

class CTzkStatusTabPtp : public CTzkStatusTextPage {
    Q_OBJECT
public:
    enum { IDD = 265 };
    CTzkStatusTabPtp();
    void Refresh(const CTzk1000NetAppliance& device) override;
    void Clear() override;
};
