// The entry dialog of the subnet and range editors: two IPv4 address fields. It opens
// with both given addresses when either is non-zero (both zero: a new entry, empty); OK stores both (a blank
// field gives 0.0.0.0) without further checks: an end below the start, a mask with gaps
// or a blank field are taken as they are.
#pragma once

#include "uikit/dialog.h"

#include <QString>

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

// What tells one entry dialog from the other: its caption and the two fields' labels.
struct AddressPairEntryTexts {
    const char* caption;
    const char* firstLabel;
    const char* secondLabel;
};

// The entry dialog with `kTexts`. Network-order addresses; both zero opens it empty.
template <const AddressPairEntryTexts& kTexts>
class AddressPairEntryDlg : public IPAddressPairSubDlg {
public:
    explicit AddressPairEntryDlg(QWidget* parent, uint32_t first = 0, uint32_t second = 0)
        : IPAddressPairSubDlg(parent, QString::fromLatin1(kTexts.caption), QString::fromLatin1(kTexts.firstLabel),
                              QString::fromLatin1(kTexts.secondLabel), first, second)
    {
    }
};
