// The newer platform's log-in over a fake device that counts the polls: which password is
// tried, when the operator is asked, when the log-in gives up, and what a change demand
// does.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trawlmark/passwords/authenticate.h"

namespace {

using trawlmark::LoginIo;
using trawlmark::LoginMachine;

// A device that answers the challenge `answerAfter` polls after it was sent, when the key
// is that of its password; with `demandChange` it answers with the change demand instead.
struct FakeDevice {
    std::string password = "right-pw";
    bool demandChange = false;
    int answerAfter = 3;
    bool silent = false;

    // State.
    bool loggedIn = false;           // reply 201 has arrived
    bool changeDemanded = false;     // reply 203 has arrived
    std::optional<std::string> key;  // the key the program set
    int pollsUntilAnswer = -1;       // -1: nothing pending
    std::vector<std::string> keysSet;
    int challenges = 0;
    int rearmed203 = 0;
    int askedBehind = 0;

    void Poll()
    {
        if (pollsUntilAnswer > 0 && --pollsUntilAnswer == 0) {
            if (demandChange)
                changeDemanded = true;
            else
                loggedIn = true;
        }
    }
    // A request it always answers, heard behind the challenge: it answers in order, so an
    // answer to the challenge still on its way comes first.
    void AskedBehind()
    {
        ++askedBehind;
        if (pollsUntilAnswer > 0) {
            pollsUntilAnswer = 1;
            Poll();
        }
    }
    void Challenge()
    {
        ++challenges;
        loggedIn = false;  // reply 201 armed again
        pollsUntilAnswer = (!silent && key == password) ? answerAfter : -1;
    }
};

struct FakeOperator {
    std::optional<std::string> global;  // enabled global password
    std::vector<std::optional<std::string>> typed;  // answers to the prompt, in order; none = Cancel
    size_t prompts = 0;
    std::vector<std::pair<std::string, bool>> messages;
    std::vector<std::optional<std::string>> changeDialogs;  // old password given to each
};

struct Harness {
    FakeDevice device;
    FakeOperator person;

    LoginIo Io()
    {
        LoginIo io;
        io.isAuthenticated = [this] { return device.loggedIn; };
        io.changeDemanded = [this] { return device.changeDemanded; };
        io.setKey = [this](const std::string& p) {
            device.key = p;
            device.keysSet.push_back(p);
        };
        io.sendChallenge = [this] { device.Challenge(); };
        io.rearmChangeDemand = [this] {
            device.changeDemanded = false;
            ++device.rearmed203;
        };
        io.globalPassword = [this] { return person.global; };
        io.prompt = [this](std::string& out) {
            if (person.prompts >= person.typed.size()) {
                ADD_FAILURE() << "unexpected prompt";
                return false;
            }
            const std::optional<std::string>& answer = person.typed[person.prompts++];
            if (!answer)
                return false;
            out = *answer;
            return true;
        };
        io.message = [this](const char* text, bool error) { person.messages.emplace_back(text, error); };
        io.runPasswordChange = [this](const std::optional<std::string>& old) { person.changeDialogs.push_back(old); };
        io.sleep = [this] { device.Poll(); };
        io.askBehindChallenge = [this](const std::function<bool()>&) { device.AskedBehind(); };
        return io;
    }
};

struct LoginCase {
    const char* name;
    // set-up
    std::optional<std::string> global;
    std::vector<std::optional<std::string>> typed;
    bool alreadyLoggedIn = false;
    bool silent = false;
    bool demandChange = false;
    // expected
    bool result;
    size_t prompts;
    int polls;
    std::vector<std::string> keysSet;
    const char* message;  // nullptr: none
    int answerAfter = 3;  // polls from the challenge to the device's answer
    int askedBehind = -1;  // requests asked behind a challenge (-1: not checked)
};

const char* const kTimeout = trawlmark::kLoginTimeout;

// The device answers 3 polls after a challenge with the right key.
const LoginCase kCases[] = {
    {"TypedRightPassword", std::nullopt, {"right-pw"}, false, false, false, true, 1, 3, {"right-pw"}, nullptr},
    {"TypedWrongPasswordTimesOutWithoutSecondPrompt", std::nullopt, {"wrong-pw"}, false, false, false, false, 1, 102,
     {"wrong-pw"}, kTimeout},
    {"GlobalRightNeedsNoPrompt", "right-pw", {}, false, false, false, true, 0, 3, {"right-pw"}, nullptr},
    {"GlobalWrongThenPromptRight", "wrong-pw", {"right-pw"}, false, false, false, true, 1, 52 + 3,
     {"wrong-pw", "right-pw"}, nullptr},
    {"GlobalWrongThenPromptWrongTimesOut", "wrong-pw", {"other-pw"}, false, false, false, false, 1, 52 + 102,
     {"wrong-pw", "other-pw"}, kTimeout},
    {"GlobalIsUsedWhateverItsLength", "abc", {"right-pw"}, false, false, false, true, 1, 52 + 3,
     {"abc", "right-pw"}, nullptr},
    {"ReusedLoginKeepsTheKey", std::nullopt, {}, true, false, false, true, 0, 3, {}, nullptr},
    {"ReusedLoginSilentPromptsOnce", std::nullopt, {"right-pw"}, true, true, false, false, 1, 52 + 102,
     {"right-pw"}, kTimeout},
    {"CancelledPrompt", std::nullopt, {std::nullopt}, false, false, false, false, 1, 0, {}, nullptr},
    {"CancelledSecondPrompt", "wrong-pw", {std::nullopt}, false, false, false, false, 1, 52, {"wrong-pw"}, nullptr},
    {"FourCharactersTooShort", std::nullopt, {"abcd"}, false, false, false, false, 1, 0, {},
     trawlmark::kLoginPasswordTooShort},
    {"ThirtyThreeCharactersTooLong", std::nullopt, {std::string(33, 'x')}, false, false, false, false, 1, 0, {},
     trawlmark::kLoginPasswordTooLong},
    {"ChangeDemandEndsTheAction", std::nullopt, {"right-pw"}, false, false, true, false, 1, 3, {"right-pw"},
     nullptr},
    // A device a few routed hops away answers later than the polls last: the request asked
    // behind the challenge brings its answer first, and the log-in goes on without a word.
    {"FarDeviceAnswersTheTypedPasswordLate", std::nullopt, {"right-pw"}, false, false, false, true, 1, 102,
     {"right-pw"}, nullptr, 1000, 1},
    {"FarDeviceAnswersAReusedLoginLateWithoutAPrompt", std::nullopt, {}, true, false, false, true, 0, 52, {},
     nullptr, 1000, 1},
    {"FarDeviceAnswersTheGlobalPasswordLateWithoutAPrompt", "right-pw", {}, false, false, false, true, 0, 52,
     {"right-pw"}, nullptr, 1000, 1},
    {"FarDeviceDemandsAChangeLate", std::nullopt, {"right-pw"}, false, false, true, false, 1, 102, {"right-pw"},
     nullptr, 1000, 1},
    // A wrong password stays unanswered behind the request too: each try asks once.
    {"WrongPasswordsAskBehindEachTry", "wrong-pw", {"other-pw"}, false, false, false, false, 1, 52 + 102,
     {"wrong-pw", "other-pw"}, kTimeout, 3, 2},
};

void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginMachineTable : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginMachineTable, Runs)
{
    const LoginCase& c = GetParam();
    Harness h;
    h.person.global = c.global;
    h.person.typed = c.typed;
    h.device.silent = c.silent;
    h.device.demandChange = c.demandChange;
    h.device.answerAfter = c.answerAfter;
    if (c.alreadyLoggedIn) {
        h.device.key = h.device.password;
        h.device.loggedIn = true;
    }
    LoginMachine machine(h.Io());
    EXPECT_EQ(machine.Run(), c.result);
    EXPECT_EQ(h.person.prompts, c.prompts);
    EXPECT_EQ(machine.PollsSlept(), c.polls);
    EXPECT_EQ(h.device.keysSet, c.keysSet);
    if (c.message) {
        ASSERT_EQ(h.person.messages.size(), 1u);
        EXPECT_EQ(h.person.messages[0].first, c.message);
        // Only the time-out carries the error icon.
        EXPECT_EQ(h.person.messages[0].second, std::string(c.message) == kTimeout);
    } else {
        EXPECT_TRUE(h.person.messages.empty()) << h.person.messages[0].first;
    }
    if (c.askedBehind >= 0) {
        EXPECT_EQ(h.device.askedBehind, c.askedBehind);
    }
    // A refused length or a cancel sends nothing.
    if (c.keysSet.empty() && !c.alreadyLoggedIn) {
        EXPECT_EQ(h.device.challenges, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Login, LoginMachineTable, ::testing::ValuesIn(kCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(LoginMachine, FiveAndThirtyTwoCharactersAreSent)
{
    for (const std::string& password : {std::string(5, 'p'), std::string(32, 'p')}) {
        Harness h;
        h.device.password = password;
        h.person.typed = {password};
        EXPECT_TRUE(LoginMachine(h.Io()).Run()) << password.size();
        EXPECT_EQ(h.device.challenges, 1);
    }
}

TEST(LoginMachine, ChangeDemandRunsTheDialogWithThePasswordInUseAndRearms)
{
    Harness h;
    h.device.demandChange = true;
    h.person.global = "right-pw";
    EXPECT_FALSE(LoginMachine(h.Io()).Run());
    ASSERT_EQ(h.person.changeDialogs.size(), 1u);
    EXPECT_EQ(h.person.changeDialogs[0], std::optional<std::string>("right-pw"));
    EXPECT_EQ(h.device.rearmed203, 1);
    EXPECT_FALSE(h.device.changeDemanded);
}

TEST(LoginMachine, ChangeDemandOnAReusedLoginGivesNoOldPassword)
{
    Harness h;
    h.device.key = h.device.password;
    h.device.loggedIn = true;
    h.device.demandChange = true;
    EXPECT_FALSE(LoginMachine(h.Io()).Run());
    ASSERT_EQ(h.person.changeDialogs.size(), 1u);
    EXPECT_EQ(h.person.changeDialogs[0], std::nullopt);
}

TEST(LoginMachine, AnAnswerAlreadyInBeforeTheFirstSleepNeedsNoPoll)
{
    Harness h;
    h.person.typed = {"right-pw"};
    h.device.answerAfter = 0;  // never counts down: answer it by hand on the challenge
    LoginIo io = h.Io();
    io.sendChallenge = [&] {
        h.device.Challenge();
        h.device.loggedIn = true;
    };
    LoginMachine machine(std::move(io));
    EXPECT_TRUE(machine.Run());
    EXPECT_EQ(machine.PollsSlept(), 0);
}

}  // namespace
