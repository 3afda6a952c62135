// Writing the configuration dialog's working copy to the device: the sections that
// changed (configchange.h) go out one message each, in a fixed order, 200 ms apart, each
// after a verification of it was queued with the shell's verification list.
//
// Two tables drive it: the verifications (which record bit a changed section confirms,
// and the text shown when the device does not take it) and the send rows (the section's
// reply id, armed on the live object before the send, and how its message is framed).
// Classic messages carry the 12-byte password field; newer-platform messages carry the
// guard word and go out encrypted; a few always go out classic, as the devices take them.
//
// A change that makes the device reset or re-address itself (telnet allowed, the DY-5
// port direction or baud rate, SNMP from firmware 5.0.0, the network settings, the PTP
// record) is verified with the long timing and reported to the caller, which closes the
// dialog: the device is unreachable for a while.
//
// Each message ends on the device's answer, never on the pause alone: a device far away
// answers late, and a refusal that came after the next message was sent would let that
// message go out with a password the device refused. The device answers a section with
// the section, or refuses it; an answer that does not come is looked for behind a request
// the device always answers (the caller's `answer`). A section that makes the device reset
// is answered before the device goes, or confirmed by its announcement once it is back.
// After a refusal, or no answer at all, no further section goes out and the caller is
// told, so that it keeps the dialog and the change (nothing more was applied, nor will the
// device reset).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trawlmark/clockconfig/configchange.h"
#include "trawlmark/passwords/passwords.h"

class CTzk1000NetAppliance;

namespace clockconfig {

// The verification timing of one apply, in seconds.
struct VerificationTiming {
    uint16_t delay;
    uint16_t interval;
    uint16_t timeout;
};
constexpr VerificationTiming kResetTiming{15, 2, 90};
constexpr VerificationTiming kPlainTiming{2, 2, 10};
// The timing of a write a window makes at once (its "Apply"): the window's `own`, unless
// `timing` is the reset's, which a write that makes the device reset keeps.
VerificationTiming OwnTimingUnlessReset(VerificationTiming own, VerificationTiming timing);

// One verification: queued when any bit of `changed` is in the mask.
struct VerificationRow {
    ConfigChangeMask changed;
    uint64_t recordBit;  // trawlmark::ValidationRecordBits
    const char* text;    // its %s is the working copy's device name
};
// In the order they are queued (the eight unicast tables one row each).
const std::vector<VerificationRow>& VerificationRows();
// The name a "Password Error" box gives the section of `row` when its text names none (the
// PTP record's text tells of the reset its write causes); null for every other row.
const char* RefusedSectionName(const VerificationRow& row);

// One message of the apply.
struct SendRow {
    ConfigChangeMask bit;
    const char* section;  // the section's tag, for the log
    uint16_t waiterId;    // armed on the live object before the send
    bool authGate;        // sent only when the working copy passes the authentication gate
    // Builds and sends the message; the sender's result (0: sent). `password`: the
    // 12-byte field (at most 11 characters, zero-filled).
    int (*send)(CTzk1000NetAppliance& working, CTzk1000NetAppliance& live, const char* password);
};
// The 36 rows in the order they are sent.
const std::vector<SendRow>& SendRows();

// Whether writing `mask` makes the device reset or re-address itself. Reads the live
// object's bytes 5 of CFG_0, 193 of CFG_1 and 64 of TC_GEN: the caller holds its mutex.
bool IsResetCausing(ConfigChangeMask mask, const CTzk1000NetAppliance& working, const CTzk1000NetAppliance& live);

// The authentication sections are not written to firmware 1.0-1.6 of a family other than
// 512 and 1024 and outside the current id scheme (bit 0x800).
bool PassesAuthGate(const CTzk1000NetAppliance& working);

// What an apply asks of its surroundings; the dialog gives the password prompt, the
// shell's verification list and a wait that keeps the window painting.
struct ApplyHooks {
    // Fills the password field (zero-filled, at most size - 1 characters); false when the
    // operator gave none.
    std::function<bool(char* buffer, uint16_t size)> password;
    // Queues one verification of `recordBit` against `expected`.
    std::function<void(const CTzk1000NetAppliance& expected, uint64_t recordBit, VerificationTiming timing,
                       std::string text)>
        addValidation;
    // The pause after each message.
    std::function<void(std::chrono::milliseconds)> pause;
    // Awaits the device's answer to the message just sent, watched by `watch` (armed
    // before the send, its `answered` also waiting for the section's own reply). Null: only
    // a refusal that has already come counts.
    std::function<trawlmark::WriteAnswer(const trawlmark::RefusalWatch& watch, CTzk1000NetAppliance& live)> answer;
    // Told once the device has refused the password; the sections after the refused
    // message are not sent.
    std::function<void()> refused;
    // Told once a message got no answer at all (whether it was taken is not known); the
    // sections after it are not sent.
    std::function<void()> unanswered;
    // Told of every section the device took (its answer came, and no refusal).
    std::function<void(ConfigChangeMask section)> taken;
    // Told once the last message went, however the apply ended: the verifications queued
    // before the first message begin then (asked earlier, the device would send the
    // sections still to be written as they were).
    std::function<void()> writesSent;
    // Called once the password was given, with the live object's mutex held, before
    // anything is queued or sent: the caller may put the person's changes over the
    // records as the device holds them now (the copy the messages go out from, which the
    // verifications expect).
    std::function<void(ConfigChangeMask mask, const CTzk1000NetAppliance& live)> beforeWrite;
    // Called once the password was given, before beforeWrite and without the live
    // object's mutex: the caller settles with the person what both sides changed. False
    // stops the apply with nothing queued or sent.
    std::function<bool(ConfigChangeMask mask)> ask;
    // How to wait for the live object's mutex (null: block this thread).
    MutexWait wait;
};

constexpr std::chrono::milliseconds kMessageSpacing{200};

// Writes the sections of `mask`: asks the password once, queues the verifications, then
// sends, each message after the answer to the one before. True when the apply was
// reset-causing and the device took every section sent. False, with nothing queued or sent, for an empty mask, without a password,
// or when the live object's mutex could not be had (logged). Sender failures are logged;
// the verification then reports the section the device did not take. The one change to
// the working copy: MISC_CFG byte 117 (PTP enable state) 0 becomes 1 before message 21.
bool ApplyConfiguration(ConfigChangeMask mask, CTzk1000NetAppliance& working,
                        const std::shared_ptr<CTzk1000NetAppliance>& live, const ApplyHooks& hooks);

}  // namespace clockconfig
