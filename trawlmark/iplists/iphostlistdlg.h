// "Pre-Defined Hosts List": the editor of the specific hosts. It edits the caller's list
// directly: Save empties it and adds every item's text in order (each name is resolved
// then); the caller saves the file.
#pragma once

#include "uikit/dialog.h"

class CIPHostList;
class QListWidget;
class QListWidgetItem;

class CIPHostListDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 258, IDC_LIST = 1022, IDC_ADD = 1023, IDC_DELETE = 1024 };

    CIPHostListDlg(QWidget* parent, CIPHostList& list);

    void OnBnClickedAdd();
    void OnBnClickedDelete();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    QListWidgetItem* AppendItem(const QString& text);

    CIPHostList& m_hosts;
    QListWidget* m_list = nullptr;
};
