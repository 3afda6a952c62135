/*
 * Steps common to the NTP dialogs: checking and storing on OK, building the closing rows, and
 * filling the hidden manycast controls from a block. Block layouts and control ids come in as
 * arguments, so the code isn't tied to one of the blocks.
 */
#include "trawlmark/trhmntp/trhmntpshared.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "corvalink/bytefields.h"
#include "trawlmark/trhmntp/trhmfields.h"
#include "trawlmark/shell/controls/ipaddressedit.h"
#include "trawlmark/netconfig/netcfglogic.h"
#include "uikit/form.h"

namespace reference {

// Returns true only when the address control accepts its content and the store reports no refusal.
// An address out of range ends it before the store runs, so the block is untouched.
bool StoreNtpForm(QWidget* dialog, IPv4AddressEdit* address, const char* title,
                  const std::function<std::optional<std::string>()>& store)
{
    if (address->RefuseOutOfRange(dialog, QStringLiteral("Broadcast/Multicast Address"), QString::fromLatin1(title)))
        return false;
    // An empty optional means everything was stored; a message means a refusal.
    if (const auto refused = store()) {
        ShowEntryError(dialog, *refused, title);
        return false;
    }
    return true;
}

QLineEdit* AddOffsetAndButtons(uikit::Dialog* dialog, uikit::Form& form, int offsetId, int authenticationId,
                               const std::function<void()>& authenticate)
{
    QLineEdit* offset = nullptr;
    {
        uikit::Form row = form.Row();
        row.Label(QStringLiteral("Signed offset in microseconds:"));
        offset = AddNumberEdit(row, offsetId, NumberSign::Signed);
    }
    {
        uikit::Form row = form.Row();
        QPushButton* auth = row.Button(authenticationId, QStringLiteral("Authentication Settings"));
        row.Stretch();
        // With the dialog as context object, Qt drops the connection when the dialog is destroyed.
        QObject::connect(auth, &QPushButton::clicked, dialog, authenticate);
    }
    form.OkCancel();
    return offset;
}

void ShowHeldManycast(uikit::Dialog* dialog, corva::ConstByteSpan block, const HeldManycast& fields)
{
    // Any nonzero flag byte shows as ticked. An id without a matching control is skipped.
    if (auto* manycast = dialog->Control<QCheckBox>(fields.checkId))
        manycast->setChecked(corva::u8(block, fields.enabledAt) != 0);
    // The address is stored least significant byte first: bytes 01 01 00 E0 read as 0xE0000101,
    // which is 224.0.1.1.
    if (auto* address = dialog->Control<IPv4AddressEdit>(fields.addressId))
        address->SetAddress(trawlmark::NetworkOrderFromDotted(corva::le32(block, fields.addressAt)));
    if (auto* ttl = dialog->Control<QLineEdit>(fields.ttlId))
        ttl->setText(QString::number(corva::u8(block, fields.ttlAt)));
    // A negative poll id means there is no poll interval to show, so pollAt is not read.
    if (fields.pollId < 0)
        return;
    if (auto* poll = dialog->Control<QLineEdit>(fields.pollId))
        poll->setText(QString::number(corva::u8(block, fields.pollAt)));
}

}  // namespace reference
