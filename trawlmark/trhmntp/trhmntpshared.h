// What the newer platform's NTP client and NTP server dialogs share: taking their two
// blocks out of the working copy, the OK that checks the address field first and then the
// ordered checks, "Authentication Settings" on their copies, and the opener that runs a
// dialog and copies both blocks back on OK.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvalink/platform/mutex.h"
#include "corvalink/tarnholm.h"
#include "trawlmark/trhmntp/trhmntpauthdlg.h"
#include "trawlmark/trhmntp/trhmntplogic.h"
#include "uikit/dialog.h"
#include "uikit/messagebox.h"

class IPv4AddressEdit;
class QWidget;

namespace reference {

template <size_t N>
using TrhmBlockMember = std::array<uint8_t, N> CTarnholmNetAppliance::*;
using TrhmKeysMember = NtpAuthBlock CTarnholmNetAppliance::*;

// Copies `block` and `keys` of the working copy; whether its SFP port is installed.
template <size_t N>
bool CopyNtpBlocks(const CTarnholmNetAppliance& working, TrhmBlockMember<N> block, TrhmKeysMember keys,
                   std::array<uint8_t, N>& blockCopy, NtpAuthBlock& keysCopy)
{
    // The working copy is the caller's own; the lock costs nothing and assumes nothing.
    constexpr uint32_t kDeviceMutexWaitMs = 1000;
    corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
    blockCopy = working.*block;
    keysCopy = working.*keys;
    return (working.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0;
}

// OK of an NTP dialog: an octet above 255 in `address` is refused first, then `store`
// runs the ordered checks; its refusal is shown with `title`. True when all was stored.
bool StoreNtpForm(QWidget* dialog, IPv4AddressEdit* address, const char* title,
                  const std::function<std::optional<std::string>()>& store);

// "Authentication Settings": the key dialog on the copies, both taken back on its OK.
template <size_t N>
void EditNtpKeys(QWidget* parent, NtpAuthBlock& keys, std::array<uint8_t, N>& ntp)
{
    CTrhmNtpAuthDlg dialog(parent, keys, ntp);
    if (uikit::RunModal(dialog) != uikit::IDOK)
        return;
    keys = dialog.Keys();
    std::copy(dialog.NtpBlock().begin(), dialog.NtpBlock().end(), ntp.begin());
}

// Runs `Dialog` on the working copy and, on OK, copies its blocks into `block` and `keys`
// of the working copy. RunModal's result.
template <class Dialog, size_t N>
int RunNtpDialog(QWidget* parent, CTarnholmNetAppliance& working, TrhmBlockMember<N> block, TrhmKeysMember keys)
{
    Dialog dialog(parent, working);
    const int result = uikit::RunModal(dialog);
    if (result == uikit::IDOK) {
        working.*block = dialog.NtpBlock();
        working.*keys = dialog.AuthBlock();
    }
    return result;
}

}  // namespace reference
