/*
 * Checks that a program's data folder is made with its parents and found again, and that the
 * product name and version come back as registered. The folder tests run in a sandbox, and a
 * failure there is an empty path plus an optional error text. The version test works on one
 * registration shared by the whole process, so it clears it at both ends.
 */
#include "corvalink/platform/paths.h"
#include "corvalink/version.h"
#include "sandbox.h"

#include <QFileInfo>

namespace {

class ProgramDataFolderTest : public SettingsSandbox {};

TEST_F(ProgramDataFolderTest, CreatesTheFolderWithItsParents)
{
    std::string error;
    const std::string folder = corva::ProgramDataFolder("Flashwright", &error);
    EXPECT_EQ(folder, Path("data/Quorvane/Flashwright")) << error;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    // Again, once it exists.
    EXPECT_EQ(corva::ProgramDataFolder("Flashwright", &error), folder);
}

TEST_F(ProgramDataFolderTest, BadNamesAndUncreatableFoldersGiveAnError)
{
    for (const char* name : {"", ".", "..", "a/b", "../x", "a\\b"}) {
        std::string error;
        EXPECT_EQ(corva::ProgramDataFolder(name, &error), "") << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    WriteFile(dir_.path() + QStringLiteral("/plainfile"), "x");
    // The data home now lies beneath a plain file, where no folder can be created.
    PointAt(config_, dir_.path() + QStringLiteral("/plainfile/data"));
    std::string error;
    EXPECT_EQ(corva::ProgramDataFolder("Trawlmark", &error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(corva::ProgramDataFolder("Trawlmark"), "");  // without an error text too
}

TEST(ProductVersionInfo, OnlyWhatWasRegistered)
{
    ClearProductVersionInfo();
    std::string name = "untouched";
    std::string version = "untouched";
    EXPECT_FALSE(GetProductVersionInfo(name, version));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(version, "untouched");

    SetProductVersionInfo("Flashwright", "1.0.0");
    EXPECT_TRUE(GetProductVersionInfo(name, version));
    EXPECT_EQ(name, "Flashwright");
    EXPECT_EQ(version, "1.0.0");

    // Empty texts still count as registered, so callers must go by the return value and not by
    // empty strings.
    SetProductVersionInfo("", "");  // registered, but empty texts
    EXPECT_TRUE(GetProductVersionInfo(name, version));
    EXPECT_EQ(name, "");
    EXPECT_EQ(version, "");

    ClearProductVersionInfo();
    name = version = "kept";
    EXPECT_FALSE(GetProductVersionInfo(name, version));
    EXPECT_EQ(name, "kept");
}

}  // namespace
