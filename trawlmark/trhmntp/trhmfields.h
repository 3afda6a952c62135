// Small pieces the newer platform's NTP and Quillgate dialogs share: number fields that
// take only what a number can be made of, the refusal box of their OK checks, the working
// copy their launchers hand over, and the Latin-1 texts of the blocks.
#pragma once

#include <QString>
#include <string>

#include "trawlmark/clockconfig/numberedit.h"

class CTarnholmNetAppliance;
class QLineEdit;
class QWidget;

namespace clockconfig {
struct LaunchContext;
}

namespace uikit {
class Form;
}

namespace reference {

// The box of a refused entry: OK only, owned by `parent`, topmost and system-modal.
void ShowEntryError(QWidget* parent, const std::string& text, const char* title);

// The working copy of a launch as a newer-platform object; null, and a log line naming
// `caller`, for any other.
CTarnholmNetAppliance* NewerWorkingCopy(const clockconfig::LaunchContext& context, const char* caller);
// Runs `open` on the launch's parent and newer-platform working copy; IDCANCEL (logged)
// for a device of the other platform.
int OpenOnNewerWorkingCopy(const clockconfig::LaunchContext& context, const char* caller,
                           int (*open)(QWidget* parent, CTarnholmNetAppliance& working));

inline std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }
inline QString FromLatin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace reference
