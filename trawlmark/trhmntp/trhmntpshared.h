// The frame the newer platform's NTP client and NTP server dialogs stand on: their own
// copies of one NTP block and its key block taken out of the working copy, the rows both
// end with (signed offset, "Authentication Settings", OK/Cancel), the hidden manycast
// fields that show what the device holds, the OK that checks the address field first and
// then the ordered checks, and the opener that runs a dialog and copies both blocks back.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
class QLineEdit;
class QWidget;
namespace clockconfig {
struct LaunchContext;
}
namespace uikit {
class Form;
}

namespace reference {

template <size_t N>
using TrhmBlockMember = std::array<uint8_t, N> CTarnholmNetAppliance::*;
using TrhmKeysMember = NtpAuthBlock CTarnholmNetAppliance::*;

// OK of an NTP dialog: an octet above 255 in `address` is refused first, then `store`
// runs the ordered checks; its refusal is shown with `title`. True when all was stored.
bool StoreNtpForm(QWidget* dialog, IPv4AddressEdit* address, const char* title,
                  const std::function<std::optional<std::string>()>& store);

// The last rows of both dialogs: "Signed offset in microseconds:" (returned), the
// "Authentication Settings" button running `authenticate`, then OK and Cancel.
QLineEdit* AddOffsetAndButtons(uikit::Dialog* dialog, uikit::Form& form, int offsetId, int authenticationId,
                               const std::function<void()>& authenticate);

// Where the hidden manycast fields of a dialog stand and what of the block they show;
// a field whose id is -1 is not in that dialog.
struct HeldManycast {
    int checkId;
    size_t enabledAt;
    int addressId;
    size_t addressAt;
    int ttlId;
    size_t ttlAt;
    int pollId = -1;
    size_t pollAt = 0;
};

// Fills the hidden manycast fields of `dialog` from `block`: they pass the device's
// settings through unchanged.
void ShowHeldManycast(uikit::Dialog* dialog, corva::ConstByteSpan block, const HeldManycast& fields);

// Both dialogs' copies of the working copy's NTP block (`N` bytes) and its key block, and
// whether the SFP port is installed. The dialog edits the copies only; it sends nothing.
template <size_t N>
class TrhmNtpDialog : public uikit::Dialog {
public:
    using Block = std::array<uint8_t, N>;

    const Block& NtpBlock() const { return m_block; }
    const NtpAuthBlock& AuthBlock() const { return m_auth; }

    // "Authentication Settings": the key dialog on the copies, both taken back on its OK.
    void OnAuthenticationSettings()
    {
        CTrhmNtpAuthDlg dialog(this, m_auth, m_block);
        if (uikit::RunModal(dialog) != uikit::IDOK)
            return;
        m_auth = dialog.Keys();
        std::copy(dialog.NtpBlock().begin(), dialog.NtpBlock().end(), m_block.begin());
    }

protected:
    // Copies `block` and `keys` of `working` (which is not changed).
    TrhmNtpDialog(QWidget* parent, const CTarnholmNetAppliance& working, TrhmBlockMember<N> block, TrhmKeysMember keys)
        : uikit::Dialog(parent)
    {
        // The working copy is the caller's own; the lock costs nothing and assumes nothing.
        corva::TimedLock lock(working.Mutex, kDeviceMutexWaitMs, nullptr, nullptr);
        m_block = working.*block;
        m_auth = working.*keys;
        m_hasSfp = (working.TarnholmOptions[0] & TARNHOLM_OPTION_SFP) != 0;
    }

    QLineEdit* AddOffsetAndButtons(uikit::Form& form, int offsetId, int authenticationId)
    {
        return reference::AddOffsetAndButtons(this, form, offsetId, authenticationId,
                                              [this] { OnAuthenticationSettings(); });
    }

    void ShowHeldManycast(const HeldManycast& fields) { reference::ShowHeldManycast(this, m_block, fields); }

    // OK: `address` first, then `store` of the form read into the block copy.
    bool StoreForm(IPv4AddressEdit* address, const char* title,
                   const std::function<std::optional<std::string>(Block&)>& store)
    {
        return StoreNtpForm(this, address, title, [&] { return store(m_block); });
    }

    Block m_block{};
    NtpAuthBlock m_auth{};
    bool m_hasSfp = false;
};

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
