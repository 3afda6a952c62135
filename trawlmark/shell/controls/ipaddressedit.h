// An IPv4 address field: four decimal octets separated by dots. A blank field (or a blank
// octet) counts as 0, so an empty control gives 0.0.0.0. A text that does not read as an
// address (an octet above 255, a letter, a fifth group) can be typed but is never made into
// another address: the field is flagged as wrong, and the dialog refuses OK
// (`RefuseOutOfRange`, naming the field) until it is mended.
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
    // The address the field holds; only meaningful when `IsValid`.
    uint32_t Address() const;
    bool IsBlank() const;
    // False while an octet is above 255 (the field is then shown as wrong).
    bool IsValid() const;

    // When the field is enabled and not valid: tells the user which field (`fieldName`) and
    // which range, puts the focus on it and returns true, so the caller refuses OK.
    bool RefuseOutOfRange(QWidget* dialog, const QString& fieldName, const QString& title);

private:
    void ShowValidity();
};
