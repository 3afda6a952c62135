#include "trawlmark/trhmntp/trhmntpshared.h"

#include "trawlmark/trhmntp/trhmfields.h"
#include "trawlmark/shell/ipaddressedit.h"

namespace reference {

bool StoreNtpForm(QWidget* dialog, IPv4AddressEdit* address, const char* title,
                  const std::function<std::optional<std::string>()>& store)
{
    if (address->RefuseOutOfRange(dialog, QStringLiteral("Broadcast/Multicast Address"), QString::fromLatin1(title)))
        return false;
    if (const auto refused = store()) {
        ShowEntryError(dialog, *refused, title);
        return false;
    }
    return true;
}

}  // namespace reference
