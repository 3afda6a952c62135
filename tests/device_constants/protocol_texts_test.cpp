// The guard word, the log-in challenge and the drop-frame text: built-in values, and
// their replacement from a site's settings file, all or nothing.
#include <cstring>
#include <fstream>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "corvalink/device_constants.h"

namespace {

const std::string kChallenge = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";  // 46

std::string Text(const char* bytes)
{
    return std::string(bytes);
}

class ProtocolTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        corva::ResetDeviceConstants();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { corva::ResetDeviceConstants(); }

    std::string Write(const std::string& content)
    {
        const std::string path = dir_.filePath("site.ini").toStdString();
        std::ofstream(path, std::ios::trunc | std::ios::binary) << content;
        return path;
    }

    static void ExpectDefaults()
    {
        EXPECT_EQ(corva::CmdGuardWord(), corva::kDefaultCmdGuardWord);
        EXPECT_EQ(corva::ChallengeText(), corva::kDefaultChallengeText);
        EXPECT_EQ(corva::DropFrameText(), corva::kDefaultDropFrameText);
        EXPECT_EQ(corva::ScramblerTable(), corva::kDefaultScramblerTable);
    }

    QTemporaryDir dir_;
};

TEST_F(ProtocolTexts, BuiltInValues)
{
    ExpectDefaults();
    // Fixed lengths with the terminating zero; the drop-frame text is the devices' own.
    EXPECT_EQ(corva::ChallengeText().size(), 47u);
    EXPECT_EQ(std::strlen(corva::ChallengeText().data()), 46u);
    EXPECT_EQ(corva::DropFrameText().size(), 15u);
    EXPECT_EQ(Text(corva::DropFrameText().data()), "Drop Frame Now");
    // The built-in guard word reads the same in both byte orders.
    const uint32_t g = corva::kDefaultCmdGuardWord;
    EXPECT_EQ(g, __builtin_bswap32(g));
}

TEST_F(ProtocolTexts, SiteFileReplacesAllThree)
{
    std::string error = "stale";
    ASSERT_TRUE(corva::LoadDeviceConstants(
        Write("[protocol]\nguardword=1122 33 44\nchallenge=" + kChallenge + "\ndropframe=JAM DROP FRAME\n"), &error))
        << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(corva::CmdGuardWord(), 0x11223344u);
    EXPECT_EQ(Text(corva::ChallengeText().data()), kChallenge);
    EXPECT_EQ(corva::ChallengeText().back(), '\0');
    EXPECT_EQ(Text(corva::DropFrameText().data()), "JAM DROP FRAME");
    EXPECT_EQ(corva::DropFrameText().back(), '\0');

    corva::ResetDeviceConstants();
    ExpectDefaults();
}

// A key that is absent keeps the value it has; quoting keeps blanks and commas.
TEST_F(ProtocolTexts, AbsentKeysKeepTheirValuesAndQuotesKeepBlanks)
{
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(Write("[protocol]\nguardword=a1b2c3d4\n"), &error)) << error;
    ASSERT_TRUE(corva::LoadDeviceConstants(Write("[protocol]\ndropframe=\" Drop, Frame  \"\n"), &error)) << error;
    EXPECT_EQ(corva::CmdGuardWord(), 0xA1B2C3D4u);
    EXPECT_EQ(Text(corva::DropFrameText().data()), " Drop, Frame  ");
    EXPECT_EQ(corva::ChallengeText(), corva::kDefaultChallengeText);
}

TEST_F(ProtocolTexts, MalformedValueIsReportedAndNothingIsApplied)
{
    const std::string goodRest = "guardword=11223344\nchallenge=" + kChallenge + "\ndropframe=JAM DROP FRAME\n";
    const struct {
        const char* key;
        std::string line;
    } bad[] = {
        {"guardword", "guardword=1122334\n"},            // 7 digits
        {"guardword", "guardword=112233445\n"},          // 9 digits
        {"guardword", "guardword=0x112233\n"},           // not hexadecimal
        {"guardword", "guardword=11,22,33,44\n"},        // a list
        {"guardword", "guardword=\n"},
        {"challenge", "challenge=" + kChallenge.substr(1) + "\n"},  // 45 characters
        {"challenge", "challenge=" + kChallenge + "K\n"},           // 47
        {"challenge", "challenge=\"" + kChallenge.substr(1) + "\t\"\n"},  // a control character
        {"dropframe", "dropframe=Drop Frame No\n"},      // 13
        {"dropframe", "dropframe=Drop, Frame Now\n"},    // a list
        {"dropframe", "dropframe=\"Drop Frame No\xE2\x82\xAC\"\n"},  // not Latin-1
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        // Every other key good, and ahead of the bad one where the file allows it: none of
        // them may be applied.
        std::string content = "[protocol]\nscrambler=00112233445566778899aabbccddeeff5c\n";
        for (const char* key : {"guardword", "challenge", "dropframe"}) {
            if (std::string(key) == b.key) {
                content += b.line;
            } else {
                const size_t at = goodRest.find(std::string(key) + "=");
                content += goodRest.substr(at, goodRest.find('\n', at) + 1 - at);
            }
        }
        std::string error;
        EXPECT_FALSE(corva::LoadDeviceConstants(Write(content), &error));
        EXPECT_NE(error.find(b.key), std::string::npos) << error;
        ExpectDefaults();
    }
}

// Latin-1 letters are taken byte for byte.
TEST_F(ProtocolTexts, LatinOneCharactersAreKeptAsBytes)
{
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(Write("[protocol]\ndropframe=Drop Fr\xC3\xA9me Now\n"), &error)) << error;
    EXPECT_EQ(static_cast<uint8_t>(corva::DropFrameText()[7]), 0xE9);
}

}  // namespace
