// The custom colour file: the exact text written, what the reader accepts and skips, the
// values and names it holds to the limits, and the failures of a save.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "pipe_opener.h"
#include "trawlmark/displays/customcolors.h"

namespace {

namespace fs = std::filesystem;

// Checks the custom colour functions at two levels: the text form, written by CustomColorsText and
// parsed from a string stream without touching the disk, and the file, saved and loaded in a
// temporary folder. Both paths fill a CustomColorList that the tests compare whole, so order
// counts as well as content. Load and save report failure by different negative codes, and a
// failed load must still empty the list it was given.
CustomColorList ReadText(const std::string& text)
{
    std::istringstream in(text);
    CustomColorList list;
    ReadCustomColors(in, list);
    return list;
}

// Gives a test its own new folder, passed explicitly to the save and load calls, so the
// application's data folder is not involved.
class CustomColorFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array: mkdtemp replaces the six X characters in place with the name
        // it made.
        char pattern[] = "/tmp/customcolorsXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // Owner rights are put back first, because a folder without them could not be emptied.
        // Errors go to ec, so clean-up does not throw.
        fs::permissions(m_root, fs::perms::owner_all, ec);
        fs::remove_all(m_root, ec);
    }
    std::string m_root;
};

TEST(CustomColorFile, WritesTheHeaderAndOneQuotedLinePerColour)
{
    const CustomColorList list = {CustomColor("Red", 400, 0, 0), CustomColor("White", 400, 400, 100)};
    EXPECT_EQ(CustomColorsText(list),
              "#\n# Quorvane, Inc. - Trawlmark Custom Color Definitions\n#\n\n"
              "\"Red\",400,0,0\n\"White\",400,400,100\n");
    // The reader must give back the same list from the writer's own text, header comments and
    // blank line included.
    EXPECT_EQ(ReadText(CustomColorsText(list)), list);
}

struct ReadCase {
    // Keep it unique and to letters and digits, as gtest requires of the names of parameterised
    // tests.
    const char* name;
    std::string text;
    CustomColorList expected;
};

class CustomColorRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CustomColorRead, ReadsWhatTheLineHolds)
{
    EXPECT_EQ(ReadText(GetParam().text), GetParam().expected);
}

const std::string kLongName(30, 'n');
// A line of 198 characters whose numbers follow 40 spaces. It must give one colour: the name cut
// to 23, the blanks before 1 skipped, and no second entry made from the rest of the line.
const std::string kLongLine = "\"" + std::string(150, 'a') + "\"," + std::string(40, ' ') + "1,2,3";

// An unquoted name ends at the first comma, a quoted one at its closing quote. A number is read up
// to its first character that is not a digit: "12abc,x,7" gives 12, 0 and 7, and the carriage
// return does no harm. Out-of-range values are held to 0-400 rather than refused, even
// 99999999999, which does not fit in 32 bits; a line with too few numbers is dropped whole.
INSTANTIATE_TEST_SUITE_P(
    Lines, CustomColorRead,
    ::testing::Values(
        ReadCase{"UnquotedName", "My blue,0,0,400\n", {CustomColor("My blue", 0, 0, 400)}},
        ReadCase{"QuotedNameWithTwoNumbersSkipped", "\"Two\",1,2\n", {}},
        ReadCase{"CommentSkippedEvenWhenValid", "#\"Hidden\",1,2,3\n", {}},
        ReadCase{"UnclosedQuoteSkipped", "\"Open,1,2,3\n", {}},
        ReadCase{"EmptyAndCommaLessLinesSkipped", "\nplain text\n\"A\",1,2,3\n", {CustomColor("A", 1, 2, 3)}},
        ReadCase{"CommaInsideQuotesBelongsToTheName", "\"a,b\",1,2,3\n", {CustomColor("a,b", 1, 2, 3)}},
        ReadCase{"NumbersReadFromTheirStart", "\"A\",12abc,x,7\r\n", {CustomColor("A", 12, 0, 7)}},
        ReadCase{"ValueAbove400ReadAs400", "\"Hot\",500,99999999999,401\n", {CustomColor("Hot", 400, 400, 400)}},
        ReadCase{"NegativeValueReadAs0", "\"Cold\",-5,1,2\n", {CustomColor("Cold", 0, 1, 2)}},
        ReadCase{"LongNameCutTo23", "\"" + kLongName + "\",1,2,3\n", {CustomColor(std::string(23, 'n'), 1, 2, 3)}},
        ReadCase{"LongLineReadOnce", kLongLine + "\n", {CustomColor(std::string(23, 'a'), 1, 2, 3)}},
        ReadCase{"LastLineWithoutLineFeed", "\"A\",1,2,3", {CustomColor("A", 1, 2, 3)}}),
    testcases::CaseName<ReadCase>);

TEST(CustomColorName, CutNeverSplitsACharacter)
{
    // The limit is 23 bytes, and é takes bytes 23 and 24. Cutting at 23 would leave half a
    // character, so the whole é goes and 22 bytes remain.
    const std::string name = std::string(22, 'a') + "\xC3\xA9" + "b";  // 22 + é + b
    EXPECT_EQ(CustomColorName(name), std::string(22, 'a'));
    EXPECT_EQ(CustomColorName(std::string(23, 'z')), std::string(23, 'z'));
}

TEST(CustomColorList, RemoveTakesEveryColourOfExactlyThatName)
{
    CustomColorList list = {CustomColor("Sky", 1, 1, 1), CustomColor("sky", 2, 2, 2), CustomColor("Sky", 3, 3, 3)};
    // The result is the number of colours removed; a name in another case removes none and gives
    // 0.
    EXPECT_EQ(RemoveCustomColor(list, "Sky"), 2);
    EXPECT_EQ(list, (CustomColorList{CustomColor("sky", 2, 2, 2)}));
    EXPECT_EQ(RemoveCustomColor(list, "SKY"), 0);
    AppendCustomColor(list, CustomColor("Sea", 4, 5, 6));
    EXPECT_EQ(list.back(), CustomColor("Sea", 4, 5, 6));
    // Unlike removal, this search ignores case, and it returns a pointer to the entry in the list
    // itself, not to a copy.
    EXPECT_EQ(FindCustomColorNoCase(list, "SEA"), &list.back());
    ClearCustomColors(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(CustomColorFolder, SaveCreatesTheFolderAndLoadReadsItBack)
{
    // Neither "a" nor "b" exists yet, so the save has to create both levels.
    const std::string folder = m_root + "/a/b";
    const CustomColorList list = {CustomColor("My blue", 0, 0, 400)};
    ASSERT_EQ(SaveCustomColors(list, folder), 0);
    // The stale entry shows that a load replaces the list's content instead of adding to it.
    CustomColorList read = {CustomColor("stale", 1, 1, 1)};
    EXPECT_EQ(LoadCustomColors(read, folder), 0);
    EXPECT_EQ(read, list);
    // Nothing but the file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(CustomColorFolder, LoadWithoutAFileEmptiesTheList)
{
    CustomColorList list = {CustomColor("stale", 1, 1, 1)};
    // A missing file has its own code, -2, apart from the -3 for something that is not a regular
    // file.
    EXPECT_EQ(LoadCustomColors(list, m_root), -2);
    EXPECT_TRUE(list.empty());
}

// A named pipe, a device or a folder in the file's place is not opened (a pipe would hold the
// window for ever, a device read without end): the load says so and the list is empty.
TEST_F(CustomColorFolder, LoadOpensNoFileOfAnotherKind)
{
    const std::string pipeFolder = m_root + "/pipe";
    const std::string deviceFolder = m_root + "/device";
    const std::string folderFolder = m_root + "/folder";
    fs::create_directories(pipeFolder);
    fs::create_directories(deviceFolder);
    fs::create_directories(folderFolder + "/customcolors.cfg");
    ASSERT_TRUE(uitest::PipeOpener::Make(CustomColorsPath(pipeFolder)));
    // A link to /dev/null serves as the device, since making a device node takes special rights.
    fs::create_symlink("/dev/null", CustomColorsPath(deviceFolder));
    const uitest::PipeOpener opener(CustomColorsPath(pipeFolder));
    for (const std::string& folder : {pipeFolder, deviceFolder, folderFolder}) {
        SCOPED_TRACE(folder);
        // A new stale list in each round, so that emptying it is tested for all three kinds.
        CustomColorList list = {CustomColor("stale", 1, 1, 1)};
        EXPECT_EQ(LoadCustomColors(list, folder), -3);
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(opener.ReadersLetGo(), 0) << "the pipe was opened";
}

TEST_F(CustomColorFolder, SaveFailuresAreReported)
{
    // A file where the folder should be: the folder can be neither found nor created.
    std::ofstream(m_root + "/file") << "x";
    // The list can be empty here: the save fails on the folder, before its content matters.
    EXPECT_EQ(SaveCustomColors({}, m_root + "/file/sub"), -1);
    // The file's place is taken by a folder: it cannot be written, and the folder stays.
    fs::create_directories(m_root + "/taken/customcolors.cfg/inner");
    // Here the folder exists and the file is what fails, hence -2 and not -1.
    EXPECT_EQ(SaveCustomColors({CustomColor("A", 1, 2, 3)}, m_root + "/taken"), -2);
    EXPECT_TRUE(fs::is_directory(m_root + "/taken/customcolors.cfg/inner"));
    // One entry, the folder itself: the failed save left no partly written file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root + "/taken"), fs::directory_iterator()), 1);
}

}  // namespace
