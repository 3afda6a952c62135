// "Save Changes" of the relay schedule editor as a sequence of steps, without widgets: one
// request 192 per relay, a watch for the device's password refusal, then the read-back of
// every schedule and its comparison. Whether the first relay's message was taken is decided
// by the device's answer before the next goes (a refusal may come seconds late, and no
// relay message may follow one the controller refused). The editor supplies the steps that touch the device,
// the password prompt, the progress window and the waits (through uikit::UiWait), so the
// sequence is tested here with a fake clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "corvalink/relayrecords.h"
#include "corvalink/tzk1000.h"
#include "trawlmark/passwords/passwords.h"

namespace relays {

struct RelaySaveSteps {
    // Registers the watch for the password refusal (before the password is asked for).
    std::function<void()> armRefusalWatch;
    // Fills the 12-byte password field; false when no password was given.
    std::function<bool(std::array<char, IXARelaySavePayload::kPasswordSize>& password)> getPassword;
    // The progress window over 0 .. range: opened, moved, closed.
    std::function<void(int range)> openProgress;
    std::function<void(int position)> setProgress;
    std::function<void()> closeProgress;
    // Request 192 with one relay's payload.
    std::function<void(const IXARelaySavePayload& payload)> sendSchedule;
    // Waits up to the time for the refusal; true when the device refused the password.
    std::function<bool(std::chrono::milliseconds)> waitRefusal;
    // The device's answer to the messages sent since the watch was armed, decided by an
    // answer, never by the clock (trawlmark::RefusalWatch::AwaitAnswer).
    std::function<trawlmark::WriteAnswer()> awaitAnswer;
    // Registers the read-back waiter of one relay; false when it could not be registered.
    std::function<bool(unsigned relay)> registerReadBack;
    // Request 191.
    std::function<void()> requestReadBack;
    // Waits up to the time for every registered relay; true when all have answered.
    std::function<bool(std::chrono::milliseconds)> waitReadBack;
    // The device's schedules equal the saved ones.
    std::function<bool()> compare;
    // A plain pause.
    std::function<void(std::chrono::milliseconds)> pause;
};

enum class RelaySaveOutcome {
    Verified,         // every schedule read back equal
    PasswordRefused,  // the device refused the password: the save stopped there
    NotVerified,      // no password, no answer, no complete read-back, or a difference
};

constexpr int kSaveStepPerRelay = 50;        // progress units and ms of refusal watch per relay
constexpr int kSaveRefusalWatches = 120;     // further watches of 50 ms
constexpr int kSaveProgressBase = 8000;
// The read-back is asked for again until every relay is back: a controller a few routed
// hops away answers seconds late.
constexpr int kReadBackTries = 10;
constexpr int kReadBackWaitMs = 1000;
constexpr int kReadBackPauseMs = 250;

// The progress range of a save of `records` relay records.
constexpr int SaveProgressRange(size_t records)
{
    return static_cast<int>(records) * kSaveStepPerRelay + kSaveProgressBase;
}

// Runs the save of `records` (in relay order) to a controller of `relayCount` relays.
RelaySaveOutcome RunRelaySave(const RelayScheduleMap& records, unsigned relayCount, const RelaySaveSteps& steps);

}  // namespace relays
