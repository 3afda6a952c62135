/*
 * Shows the refusal box and gets launchers from a general working copy to a newer-platform one.
 * OpenOnNewerWorkingCopy relies on NewerWorkingCopy for the type check and its log line.
 */
#include "trawlmark/trhmntp/trhmfields.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "corvalink/debuglog.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/clockconfig/launchers.h"
#include "uikit/controlid.h"
#include "uikit/form.h"
#include "uikit/messagebox.h"

namespace reference {

void ShowEntryError(QWidget* parent, const std::string& text, const char* title)
{
    uikit::MessageBox(parent, FromLatin1(text), QString::fromLatin1(title),
                      uikit::MB_OK | uikit::MB_TOPMOST | uikit::MB_SYSTEMMODAL);
}

CTarnholmNetAppliance* NewerWorkingCopy(const clockconfig::LaunchContext& context, const char* caller)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing. The result
    // points into the context's own working copy, so the caller must not delete it.
    auto* newer = dynamic_cast<CTarnholmNetAppliance*>(&context.working);
    if (!newer)
        Debug_Printf("%s - %s is not a newer-platform device", caller, context.working.DeviceName.c_str());
    return newer;
}

int OpenOnNewerWorkingCopy(const clockconfig::LaunchContext& context, const char* caller,
                           int (*open)(QWidget* parent, CTarnholmNetAppliance& working))
{
    CTarnholmNetAppliance* working = NewerWorkingCopy(context, caller);
    // A mismatch looks to the caller like a cancelled dialog; `open` is not run.
    return working ? open(context.parent, *working) : uikit::IDCANCEL;
}

}  // namespace reference
