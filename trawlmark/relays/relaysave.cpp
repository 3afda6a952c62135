#include "trawlmark/relays/relaysave.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "corvalink/debuglog.h"

namespace relays {

namespace {

// Wipes the password field when the save ends, however it ends.
struct PasswordBuffer {
    std::array<char, IXARelaySavePayload::kPasswordSize> text{};
    ~PasswordBuffer() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct ProgressWindow {
    const RelaySaveSteps& steps;
    ProgressWindow(const RelaySaveSteps& s, int range) : steps(s) { steps.openProgress(range); }
    ~ProgressWindow() { steps.closeProgress(); }
};

}  // namespace

RelaySaveOutcome RunRelaySave(const RelayScheduleMap& records, unsigned relayCount, const RelaySaveSteps& steps)
{
    const int range = SaveProgressRange(records.size());
    steps.armRefusalWatch();
    PasswordBuffer password;
    if (!steps.getPassword(password.text))
        return RelaySaveOutcome::NotVerified;

    ProgressWindow progress(steps, range);
    const std::chrono::milliseconds watch(kSaveStepPerRelay);
    int elapsed = 0;
    bool first = true;
    for (const auto& [relay, record] : records) {
        IXARelaySavePayload payload =
            BuildRelaySavePayload(record, reinterpret_cast<const uint8_t*>(password.text.data()));
        steps.sendSchedule(payload);
        OPENSSL_cleanse(payload.bytes.data() + IXARelaySavePayload::kPassword, IXARelaySavePayload::kPasswordSize);
        if (first) {
            // No second message before the controller answered the first: all carry the
            // one password, and none may follow a refusal, however late it comes.
            first = false;
            const trawlmark::WriteAnswer answer = steps.awaitAnswer();
            if (answer == trawlmark::WriteAnswer::Refused)
                return RelaySaveOutcome::PasswordRefused;
            if (answer == trawlmark::WriteAnswer::Silent)
                return RelaySaveOutcome::NotVerified;
        } else if (steps.waitRefusal(watch)) {
            return RelaySaveOutcome::PasswordRefused;
        }
        elapsed += kSaveStepPerRelay;
        steps.setProgress(elapsed);
    }
    for (int i = 0; i < kSaveRefusalWatches; ++i) {
        if (steps.waitRefusal(watch))
            return RelaySaveOutcome::PasswordRefused;
        elapsed += kSaveStepPerRelay;
        steps.setProgress(elapsed);
    }

    for (unsigned relay = 0; relay < relayCount; ++relay)
        if (!steps.registerReadBack(relay))
            Debug_Printf("%s - the read-back of relay %u could not be awaited", "RunRelaySave", relay);
    bool equal = false;
    for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
        Debug_Print(3, "%s - sending request to retrieve relay schedule post-save", "RunRelaySave");
        steps.requestReadBack();
        if (steps.waitReadBack(std::chrono::milliseconds(kReadBackWaitMs))) {
            Debug_Print(3, "%s - the relay configuration map was fully signalled", "RunRelaySave");
            equal = steps.compare();
            steps.setProgress(range);
            steps.pause(std::chrono::milliseconds(kReadBackPauseMs));
            break;
        }
        elapsed += kReadBackWaitMs;
        steps.setProgress(std::min(elapsed, range));
    }
    // The device answers in order: a refusal that came after the watches came before the
    // read-back's answer, and the save was refused, whatever the records read back.
    if (steps.waitRefusal(std::chrono::milliseconds(0)))
        return RelaySaveOutcome::PasswordRefused;
    return equal ? RelaySaveOutcome::Verified : RelaySaveOutcome::NotVerified;
}

}  // namespace relays
