// The device constants file over arbitrary bytes: it is taken whole or not at all. When
// it is refused, every value keeps the built-in one and the reason is given; when it is
// taken, the texts keep their fixed lengths with their terminating zeros, and reading the
// same file again changes nothing more.
#include <cstdint>
#include <cstring>
#include <string>

#include "corvalink/device_constants.h"
#include "fuzz_check.h"
#include "fuzz_files.h"

namespace {

struct Snapshot {
    corva::ScramblerTableBytes scrambler;
    uint32_t guard;
    corva::ChallengeTextBytes challenge;
    corva::DropFrameTextBytes dropFrame;
    corva::AuthAnswerTextBytes authAnswer;
    corva::PasswordChangeAnswerTextBytes passwordAnswer;
    corva::MakerMacPrefixBytes macPrefixes;
    corva::GuardPair configGuard;
    corva::GuardPair optionsGuard;
    uint32_t optionsTag;
    uint16_t multiplier;
    corva::FieldScramblerAddends addends;

    bool operator==(const Snapshot&) const = default;
};

Snapshot Live()
{
    return {corva::ScramblerTable(),    corva::CmdGuardWord(),        corva::ChallengeText(),
            corva::DropFrameText(),     corva::AuthAnswerText(),      corva::PasswordChangeAnswerText(),
            corva::MakerMacPrefixes(),  corva::ConfigurationGuardPair(), corva::OptionsGuardPair(),
            corva::OptionsTag(),        corva::FieldScramblerMultiplier(), corva::FieldScramblerAddendTable()};
}

template <size_t N>
bool FixedText(const std::array<char, N>& text)
{
    return text[N - 1] == '\0' && std::strlen(text.data()) == N - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    corva::ResetDeviceConstants();
    const Snapshot builtIn = Live();
    const std::string path = fuzzfiles::WriteFile("device-constants.ini", data, size);
    std::string error;
    if (!corva::LoadDeviceConstants(path, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(Live() == builtIn);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    const Snapshot loaded = Live();
    FUZZ_CHECK(FixedText(loaded.challenge));
    FUZZ_CHECK(FixedText(loaded.dropFrame));
    FUZZ_CHECK(FixedText(loaded.authAnswer));
    FUZZ_CHECK(FixedText(loaded.passwordAnswer));
    FUZZ_CHECK(corva::LoadDeviceConstants(path, &error));
    FUZZ_CHECK(Live() == loaded);
    corva::ResetDeviceConstants();
    return 0;
}
