/*
 * Checks that a small ini file can replace the scrambler table and that a bad file leaves the
 * table as it was. Each test writes a file into a temporary directory, loads it and compares the
 * live table with kSiteTable or the default. The table is shared by the whole process, so the
 * fixture resets it on both sides of a test. One test also runs ScramblePacket to show that the
 * loaded bytes reach the scrambler.
 */
#include "corvalink/device_constants.h"
#include "corvalink/packets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

class DeviceConstantsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        corva::ResetDeviceConstants();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { corva::ResetDeviceConstants(); }

    // The temporary stream is destroyed at the end of its statement, so the content is flushed and
    // closed before the path is returned. Calls within a test reuse one file name, and truncation
    // leaves nothing of the previous content.
    std::string Write(const std::string& content)
    {
        const std::string path = dir_.filePath("site.ini").toStdString();
        std::ofstream(path, std::ios::trunc) << content;
        return path;
    }

    QTemporaryDir dir_;
};

const corva::ScramblerTableBytes kSiteTable = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                               0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x5C};

TEST_F(DeviceConstantsFile, ValidFileReplacesTheScramblerTable)
{
    // The stale text proves that a successful load clears the error string.
    std::string error = "stale";
    const auto path = Write("[protocol]\nscrambler=00112233445566778899aabbccddeeff5c\n");
    ASSERT_TRUE(corva::LoadDeviceConstants(path, &error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(corva::ScramblerTable(), kSiteTable);

    // The scrambler uses the live table.
    uint8_t b[2] = {0, 0};
    // Zero input exposes the key bytes: 0x00 ^ 1 = 0x01 and 0x11 ^ 2 = 0x13.
    ScramblePacket(b, 2);
    EXPECT_EQ(b[0], 0x00 ^ 1);
    EXPECT_EQ(b[1], 0x11 ^ 2);
}

TEST_F(DeviceConstantsFile, BlanksBetweenDigitsAreAllowed)
{
    const auto path = Write("[protocol]\nscrambler=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 5C\n");
    std::string error;
    ASSERT_TRUE(corva::LoadDeviceConstants(path, &error)) << error;
    EXPECT_EQ(corva::ScramblerTable(), kSiteTable);
}

TEST_F(DeviceConstantsFile, FileWithoutTheKeyKeepsTheDefaults)
{
    // The value is well formed but stands in another section, so it must be ignored without an
    // error.
    const auto path = Write("[other]\nscrambler=00112233445566778899aabbccddeeff5c\n");
    std::string error;
    EXPECT_TRUE(corva::LoadDeviceConstants(path, &error)) << error;
    EXPECT_EQ(corva::ScramblerTable(), corva::kDefaultScramblerTable);
}

TEST_F(DeviceConstantsFile, MalformedValueIsReportedAndNothingIsApplied)
{
    // A table is 17 bytes, 34 digits. An empty value is an error too, unlike an absent key.
    const char* bad[] = {
        "00112233445566778899aabbccddeeff5",    // 33 digits
        "00112233445566778899aabbccddeeff5c0",  // 35 digits
        "00112233445566778899aabbccddeeff5c00", // 18 bytes
        "0011223344556677889Gaabbccddeeff5c",   // not hexadecimal
        "00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,5c",
        "",
    };
    for (const char* value : bad) {
        const auto path = Write(std::string("[protocol]\nscrambler=") + value + "\n");
        std::string error;
        EXPECT_FALSE(corva::LoadDeviceConstants(path, &error)) << value;
        EXPECT_NE(error.find("scrambler"), std::string::npos) << error;
        EXPECT_EQ(corva::ScramblerTable(), corva::kDefaultScramblerTable) << value;
    }
}

TEST_F(DeviceConstantsFile, MalformedFileAfterAGoodOneKeepsTheGoodValues)
{
    std::string error;
    // The first load must succeed, or the last check could not tell kept values from defaults.
    ASSERT_TRUE(corva::LoadDeviceConstants(Write("[protocol]\nscrambler=00112233445566778899aabbccddeeff5c\n"), &error));
    EXPECT_FALSE(corva::LoadDeviceConstants(Write("[protocol]\nscrambler=xyz\n"), &error));
    EXPECT_EQ(corva::ScramblerTable(), kSiteTable);
}

TEST_F(DeviceConstantsFile, MissingFileIsAnError)
{
    std::string error;
    // A path that cannot be opened fails, whereas a readable file without the key succeeds.
    EXPECT_FALSE(corva::LoadDeviceConstants(dir_.filePath("absent.ini").toStdString(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(corva::ScramblerTable(), corva::kDefaultScramblerTable);
}

}  // namespace
