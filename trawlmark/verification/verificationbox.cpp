/*
 * Wraps a parent widget in a callback that turns byte strings into a warning box.
 */
#include "trawlmark/verification/verificationbox.h"

#include "uikit/messagebox.h"

#include <QPointer>
#include <QWidget>

namespace trawlmark {

ValidationList::ShowMessage VerificationMessageBox(QWidget* parent)
{
    // Becomes null if the parent is destroyed before the callback runs, where a raw pointer would
    // dangle.
    QPointer<QWidget> owner(parent);
    return [owner](const std::string& text, const std::string& title) {
        uikit::MessageBox(owner.data(), QString::fromLatin1(text.c_str()), QString::fromLatin1(title.c_str()),
                          uikit::MB_ICONWARNING | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
    };
}

}  // namespace trawlmark
