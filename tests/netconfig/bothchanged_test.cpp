// The question the network windows (and every other road that writes a record it read) ask
// about a field both the person and the device changed: the two values as the window shows
// them, as stored beside the person's where the window cannot name the device's, as stored
// where it can say nothing; a hidden entry's on neither side, not even as stored.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "trawlmark/shell/bothchanged.h"
#include "uikit/messagebox.h"

namespace {

struct QuestionCase {
    std::string name;
    std::vector<uint8_t> yours, device;
    std::string yoursShown, deviceShown;
    std::string yoursAsked, deviceAsked;  // the two values as the question gives them
};

const QuestionCase kQuestions[] = {
    {"BothShown", {0x01, 0x7B}, {0x00, 0x7C}, "379", "124", "379", "124"},
    {"OnlyThePersonsChoiceNamed", {0x02}, {0x03}, "9600", "", "9600 (stored as 02)", "stored as 03"},
    {"BothReadTheSame", {'a', 0, 1}, {'a', 0, 2}, "a", "a", "a (stored as 61 00 01)", "a (stored as 61 00 02)"},
    {"NothingShown", {0x01, 0x7B}, {0x00, 0x7C}, "", "", "01 7B", "00 7C"},
    {"Hidden", {'p', 'w', 0}, {'x', 'y', 0}, uikit::kHiddenValue, uikit::kHiddenValue, "(hidden)", "(hidden)"},
};

class BothChangedQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(BothChangedQuestion, GivesBothValuesAsTheWindowShowsThem)
{
    const QuestionCase& c = GetParam();
    std::string title, text;
    const uikit::MessageBoxHandler previous =
        uikit::SetMessageBoxHandler([&](QWidget*, const QString& t, const QString& caption, unsigned) {
            text = t.toStdString();
            title = caption.toStdString();
            return static_cast<int>(uikit::IDNO);
        });
    uikit::BothChangedField field{{"SEQ_0", 4, c.yours.size()}, "SVX100 Server: Server port", c.yours, c.device,
                                  c.yoursShown, c.deviceShown};
    const int answer = trawlmark::AskWhichValue(nullptr, field);
    uikit::SetMessageBoxHandler(previous);
    EXPECT_EQ(answer, uikit::IDNO);
    EXPECT_EQ(title, "Setting Changed on the Device");
    EXPECT_EQ(text, "SVX100 Server: Server port was changed on the device after this window read it.\n\nYour value: " +
                        c.yoursAsked + "\nThe device's value: " + c.deviceAsked +
                        "\n\nWrite your value over the device's?  (No keeps the device's value; Cancel writes "
                        "nothing and keeps your changes.)");
}

INSTANTIATE_TEST_SUITE_P(Question, BothChangedQuestion, ::testing::ValuesIn(kQuestions),
                         testcases::CaseName<QuestionCase>);

}  // namespace
