// OJN_Report ("OJN Report"): the code-signal generators and event-clock controllers that
// discovery found, with the multicast address and port each sends on, the pairs that
// share one, the repeaters, each one's clients (the devices that follow it), and a
// one-line result. It reads the live devices once, when it opens, and sends nothing.
#pragma once

#include <cstdint>

#include "uikit/dialog.h"

class CSortMFCListCtrl;
class QLineEdit;

class OJN_Report : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDD = 273, IDC_GENERATORS = 1215, IDC_CLIENTS = 1216, IDC_RESULT = 1218 };

    explicit OJN_Report(QWidget* parent = nullptr);
    ~OJN_Report() override;

    // Column 0 inserts a row at `row` with the text, any other column sets that cell;
    // each call gives the row a fresh data value, so the sortable list tells rows apart.
    void SetCell(CSortMFCListCtrl* list, int row, int column, const QString& text);

    CSortMFCListCtrl* Generators() const { return m_generators; }
    CSortMFCListCtrl* Clients() const { return m_clients; }

protected:
    void OnInitDialog() override;

private:
    void FillLists();

    CSortMFCListCtrl* m_generators = nullptr;
    CSortMFCListCtrl* m_clients = nullptr;
    QLineEdit* m_result = nullptr;
    uint64_t m_itemData = 0;
};
