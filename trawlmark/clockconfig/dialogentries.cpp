/*
 * Moves text between Qt and the plain byte strings of the entry checks, as Latin-1 both ways:
 * refusals go out to a message box, typed text comes in one byte per QChar.
 */
#include "trawlmark/clockconfig/dialogentries.h"

#include <QString>

#include "uikit/messagebox.h"

namespace clockconfig {

void ShowRefusal(QWidget* dialog, const Refusal& refusal)
{
    uikit::MessageBox(dialog, QString::fromLatin1(refusal.text), QString::fromLatin1(refusal.title),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL | refusal.flags);
}

std::string EnteredText(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text)
        bytes.push_back(c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '\x7f');
    return bytes;
}

}  // namespace clockconfig
