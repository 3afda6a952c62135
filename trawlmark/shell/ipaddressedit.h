// An IPv4 address field: four decimal octets separated by dots. A blank field (or a blank
// octet) counts as 0, so an empty control gives 0.0.0.0; octets above 255 cannot be typed.
// Addresses go in and out in network order, first octet in the lowest-addressed byte.
#pragma once

#include <QLineEdit>
#include <cstdint>

class IPv4AddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IPv4AddressEdit(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    // Empties the field.
    void ClearAddress();
    uint32_t Address() const;
    bool IsBlank() const;
};
