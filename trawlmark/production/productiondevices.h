// What the production windows share: the line they log when the device list cannot be
// had, and the texts they put into widgets.
#pragma once

#include <string>

#include <QString>


namespace production {

// The list mutex wait failed (SnapshotDeviceList): the caller's name goes into the line.
inline constexpr const char kListMutexFailure[] = "%s - unexpected failure to obtain device list mutex";

inline QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}

}  // namespace production
