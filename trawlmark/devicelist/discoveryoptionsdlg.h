// "Discovery Options": which interfaces the program uses (for this run of the program
// only), whether discovery uses multicast only, and which of the three extra target
// lists a Discover probes, with the editors of those lists.
//
// The check boxes and the interface choice take effect on OK, which also saves the
// settings at once; a list editor saves its file when it closes with Save, whatever
// happens to this dialog afterwards.
#pragma once

#include "uikit/dialog.h"

#include <string>

class CRegConfigTrawlmark;
class QCheckBox;
class QListWidget;

class CDiscoveryOptionsDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 208,
        IDC_INTERFACES = 1021,
        IDC_MCAST_ONLY = 1030,
        IDC_DIRECT_BROADCASTS = 1024,
        IDC_RANGE_EXAM = 1025,
        IDC_HOSTS = 1032,
        IDC_SUBNET_LIST = 1031,
        IDC_RANGE_LIST = 1026,
        IDC_HOST_LIST = 1027,
    };

    // `listFolder`: the folder that holds the lists' own folder (the program's data
    // folder); `programName` names that folder.
    CDiscoveryOptionsDlg(QWidget* parent, CRegConfigTrawlmark& settings, std::string listFolder,
                         std::string programName);

    void OnBnClickedMcastOnly();
    void OnBnClickedSubnetList();
    void OnBnClickedRangeList();
    void OnBnClickedHostList();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void FillInterfaceList();
    void ApplyInterfaceChoices();
    // Shows the error box for a list file that could not be saved.
    void ReportSaveFailure(const char* fileName, int code);
    // Names a list file that is there but could not be read (`loaded` is what its Load
    // gave); such a file is never saved over.
    void ReportUnreadable(const char* fileName, int loaded);

    CRegConfigTrawlmark& m_settings;
    std::string m_listFolder;
    std::string m_programName;
    QListWidget* m_interfaces = nullptr;
    QCheckBox* m_mcastOnly = nullptr;
    QCheckBox* m_directBroadcasts = nullptr;
    QCheckBox* m_rangeExam = nullptr;
    QCheckBox* m_hosts = nullptr;
};
