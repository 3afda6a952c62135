/*
 * Turns a Refusal into a modal message box, adding the refusal's own flags to the fixed OK,
 * topmost and system-modal ones.
 */
#include "trawlmark/clockconfig/refusalbox.h"

#include <QString>

#include "uikit/messagebox.h"

namespace clockconfig {

void ShowRefusal(QWidget* dialog, const Refusal& refusal)
{
    uikit::MessageBox(dialog, QString::fromLatin1(refusal.text), QString::fromLatin1(refusal.title),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL | refusal.flags);
}

}  // namespace clockconfig
