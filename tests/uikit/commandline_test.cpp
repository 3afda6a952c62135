/*
 * Feeds command-line texts to uikit::CommandLine and compares what comes back: the tokens, the
 * switch values and the list of complaints. A text is cut into tokens first, at blanks outside
 * quotes. Lookups then match a switch by prefix and read what follows its separator, while
 * Problems checks the same tokens against a list of known switches. Tables print the failing text,
 * so a new row needs no test of its own.
 */
#include "uikit/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uikit::CommandLine;

// A quote may open in the middle of a token or at its start: -serial:"COM 7" and "-serial:COM 7"
// both give -serial:COM 7.
TEST(CommandLine, SplitsAtBlanksOutsideQuotesAndRemovesQuotes)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"-logging", {"-logging"}},
        {"-logging -loglevel=5", {"-logging", "-loglevel=5"}},
        {"-serial:\"COM 7\"", {"-serial:COM 7"}},
        {"\"-serial:COM 7\" -production", {"-serial:COM 7", "-production"}},
        {"a  b", {"a", "", "b"}},          // consecutive blanks give an empty token
        {"-serial:\"COM 7 -logging", {"-serial:COM 7 -logging"}},  // an open quote runs to the end
        {"-logging ", {"-logging"}},       // nothing after the last blank
        {"x\ty", {"x\ty"}},                // only the blank splits
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLine(c.text).Tokens(), c.tokens) << c.text;
}

TEST(CommandLine, CutsLongTokensBeforeRemovingQuotes)
{
    // 602 characters with both quotes. The cut comes first and drops the closing quote, so
    // removing the opening one leaves 510; removing quotes before cutting would leave 511.
    const std::string longToken = "\"" + std::string(600, 'x') + "\"";
    const auto tokens = CommandLine(longToken).Tokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], std::string(510, 'x'));  // 511 kept, the opening quote among them
}

TEST(CommandLine, SwitchesAreCaseInsensitivePrefixes)
{
    // -LOGGINGx still counts as -logging, because a token only has to begin with the switch, in
    // either case.
    const CommandLine line("-LogLevel=5 -LOGGINGx -serial:COM7 -autoexpand -nothing");
    EXPECT_TRUE(line.Has("-logging"));
    EXPECT_TRUE(line.Has("-loglevel"));
    EXPECT_FALSE(line.Has("-logconsole"));
    EXPECT_EQ(line.NumberAfter("-loglevel"), 5);
    EXPECT_EQ(line.TextAfter("-serial", ':'), "COM7");
    EXPECT_TRUE(line.Has("-autoexpand"));
    EXPECT_FALSE(line.NumberAfter("-autoexpand").has_value());  // no equals sign: nothing changes
    EXPECT_FALSE(CommandLine("-log").Has("-logging"));          // shorter than the switch
}

TEST(CommandLine, NumbersReadLeniently)
{
    struct Case {
        const char* text;
        int value;
    };
    // Reading stops at the first character that is no digit, so +4z gives 4 and x gives 0; a
    // number too large is held at the largest int. The value starts after the first equals sign:
    // 1=2 gives 1.
    const Case cases[] = {{"-autoexpand=2", 2}, {"-autoexpand=x", 0},     {"-autoexpand=-3", -3},
                          {"-autoexpand=+4z", 4}, {"-autoexpand=", 0},     {"-autoexpand=99999999999", 2147483647},
                          {"-autoexpand=1=2", 1}};
    // An absent value would compare unequal to 0, so the rows expecting 0 also show that a value
    // was found.
    for (const auto& c : cases) EXPECT_EQ(CommandLine(c.text).NumberAfter("-autoexpand"), c.value) << c.text;
}

TEST(CommandLine, TheLastTokenWithAValueWins)
{
    // The bare -loglevel and the bare -serial carry no separator, so they do not clear the value
    // of an earlier token.
    const CommandLine line("-loglevel=3 -loglevel -loglevel=7 -serial:A -serial");
    EXPECT_EQ(line.NumberAfter("-loglevel"), 7);
    EXPECT_EQ(line.TextAfter("-serial", ':'), "A");
}

TEST(CommandLine, ArgumentsWithBlanksStayOneToken)
{
    // The first argument is the program's name and gives no token. Quotes are removed here too, so
    // say"hi" becomes sayhi.
    const QStringList args{"trawlmark", "-serial:/dev/tty port", "-logging", "say\"hi\""};
    EXPECT_EQ(CommandLine::FromArguments(args).Tokens(),
              (std::vector<std::string>{"-serial:/dev/tty port", "-logging", "sayhi"}));
    EXPECT_TRUE(CommandLine::FromArguments({"prog"}).Tokens().empty());
}

TEST(CommandLine, ProblemsNameEachTokenTheProgramCannotUse)
{
    // Name, separator and whether the value must be a number; a switch without a separator takes
    // no value.
    const std::vector<uikit::SwitchSpec> specs = {
        {"-logging"}, {"-loglevel", '=', true}, {"-serial", ':'}, {"-production"}};
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // For a switch lacking its separator, a following plain token is taken as the value meant and
    // both share one line; a following switch such as -logging is not, so the line shows a sample
    // value instead.
    const Case cases[] = {
        {"", {}},
        {"-logging -loglevel=7 -serial:/dev/ttyS0 -PRODUCTIONx", {}},
        {"-logging  -production", {}},  // the empty token between two blanks is no switch
        {"-bogus", {"unknown switch \"-bogus\" ignored"}},
        {"-loglevel 7", {"switch \"-loglevel 7\" ignored: write it as -loglevel=7"}},
        {"-serial /dev/ttyUSB0 -logging", {"switch \"-serial /dev/ttyUSB0\" ignored: write it as -serial:/dev/ttyUSB0"}},
        {"-loglevel", {"switch \"-loglevel\" ignored: it needs a value, as in -loglevel=7"}},
        {"-serial -logging", {"switch \"-serial\" ignored: it needs a value, as in -serial:/dev/ttyS0"}},
        {"-loglevel=x", {"switch \"-loglevel=x\" holds no number: 0 is used"}},
        {"-loglevel=+4z", {"switch \"-loglevel=+4z\" holds no number: 4 is used"}},
        {"-loglevel=99999999999", {"switch \"-loglevel=99999999999\" holds no number: 2147483647 is used"}},
        {"-loglevel=-3 -loglevel=+2", {}},
        // A control character never breaks the line.
        {"-bo\ngus\x1b[2J", {"unknown switch \"-bo\\x0Agus\\x1B[2J\" ignored"}},
        {"logging 7", {"unknown switch \"logging\" ignored", "unknown switch \"7\" ignored"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLine(c.text).Problems(specs), c.lines) << c.text;
}
