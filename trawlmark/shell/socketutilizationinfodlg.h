// "Control Socket Utilization Info": per interface, the packets received on its unicast
// and multicast sockets and the most bytes ever found waiting in each. A snapshot taken
// when the window opens, under the interface list's mutex (2000 ms; when that cannot be
// had the list stays empty).
#pragma once

#include "uikit/dialog.h"

#include <string>
#include <vector>

class CNetInterface;
class QListWidget;

// The five lines of one interface.
std::vector<std::string> SocketUtilizationLines(const CNetInterface& intf);

class CSocketUtilizationInfoDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 294, IDC_LIST = 1974 };

    explicit CSocketUtilizationInfoDlg(QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;

private:
    QListWidget* m_list = nullptr;
};
