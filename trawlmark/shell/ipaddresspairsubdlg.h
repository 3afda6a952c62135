// The entry dialog of the subnet and range editors: two IPv4 address fields. It opens
// with both given addresses when either is non-zero (both zero: a new entry, empty); OK stores both (a blank
// field gives 0.0.0.0) without further checks: an end below the start, a mask with gaps
// or a blank field are taken as they are.
#pragma once

#include "uikit/dialog.h"

#include <cstdint>

class IPv4AddressEdit;

class IPAddressPairSubDlg : public uikit::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_FIRST_ADDRESS = 1029, IDC_SECOND_ADDRESS = 1030 };

    // Addresses in network order.
    uint32_t FirstAddress() const { return m_first; }
    uint32_t SecondAddress() const { return m_second; }

protected:
    IPAddressPairSubDlg(QWidget* parent, const QString& caption, const QString& firstLabel,
                        const QString& secondLabel, uint32_t first, uint32_t second);

    void OnInitDialog() override;
    bool OnOK() override;

private:
    IPv4AddressEdit* m_firstEdit = nullptr;
    IPv4AddressEdit* m_secondEdit = nullptr;
    uint32_t m_first;
    uint32_t m_second;
    QString m_firstLabel;
    QString m_secondLabel;
};
