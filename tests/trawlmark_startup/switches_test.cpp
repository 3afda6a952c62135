/*
 * Checks how command line text becomes a TrawlmarkSwitches value, how that value reaches the
 * process-wide variables, and which texts a failed library start gives. The parse cases sit in one
 * table: uikit::CommandLine takes the text, Parse reads the switches from it, and the result is
 * compared field by field with an expected value built from the defaults. Apply is tested apart
 * from parsing, first with a filled value and then with a default one, because the variables it
 * sets outlive the test.
 */
#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "trawlmark/shell/trawlmarkswitches.h"
#include "uikit/programstart.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* commandLine;  // the text after the program's name
    TrawlmarkSwitches expected;
};

// Starts from the defaults and lets the case change what its switch selects, so a field that Parse
// sets by mistake shows up as a difference too. The lambdas in the table capture nothing and
// therefore convert to this plain function pointer.
TrawlmarkSwitches With(void (*set)(TrawlmarkSwitches&))
{
    TrawlmarkSwitches s;
    set(s);
    return s;
}

// Compares field by field, so that a failure names the field, and the trace adds the command line
// it came from. A field that is not listed here goes unchecked by the table.
void ExpectSame(const TrawlmarkSwitches& a, const TrawlmarkSwitches& e, const char* line)
{
    SCOPED_TRACE(line);
    EXPECT_EQ(a.autoExpandLevel, e.autoExpandLevel);
    EXPECT_EQ(a.useSerialPort, e.useSerialPort);
    EXPECT_EQ(a.serialPortName, e.serialPortName);
    EXPECT_EQ(a.production, e.production);
    EXPECT_EQ(a.logging, e.logging);
    EXPECT_EQ(a.logLevel, e.logLevel);
    EXPECT_EQ(a.logConsole, e.logConsole);
    EXPECT_EQ(a.noMulticast, e.noMulticast);
    EXPECT_EQ(a.noUnicast, e.noUnicast);
    EXPECT_EQ(a.noBroadcast, e.noBroadcast);
    EXPECT_EQ(a.randomPort, e.randomPort);
}

TEST(TrawlmarkCommandLine, EachSwitchAsTheProgramReadsIt)
{
    // The cases fix these rules: names match in either case, a missing or non-numeric value leaves
    // the default, and the first colon ends the name, so "-serial:a:b" gives the port "a:b".
    // Quotes may enclose the value alone or the whole token, and "-loggingX" counts as -logging
    // because it begins with it.
    const Case cases[] = {
        {"", TrawlmarkSwitches{}},
        {"-autoexpand=2", With([](TrawlmarkSwitches& s) { s.autoExpandLevel = 2; })},
        {"-autoexpand", TrawlmarkSwitches{}},
        {"-autoexpand=x", TrawlmarkSwitches{}},
        {"-AUTOEXPAND=-1", With([](TrawlmarkSwitches& s) { s.autoExpandLevel = -1; })},
        {"-serial:COM7", With([](TrawlmarkSwitches& s) { s.useSerialPort = true; s.serialPortName = "COM7"; })},
        {"-serial", TrawlmarkSwitches{}},
        {"-serial:\"COM 7\"", With([](TrawlmarkSwitches& s) { s.useSerialPort = true; s.serialPortName = "COM 7"; })},
        {"\"-serial:/dev/tty S0\"", With([](TrawlmarkSwitches& s) { s.useSerialPort = true; s.serialPortName = "/dev/tty S0"; })},
        {"-serial:a:b", With([](TrawlmarkSwitches& s) { s.useSerialPort = true; s.serialPortName = "a:b"; })},
        {"-production", With([](TrawlmarkSwitches& s) { s.production = true; })},
        {"-logging", With([](TrawlmarkSwitches& s) { s.logging = true; })},
        {"-loggingX", With([](TrawlmarkSwitches& s) { s.logging = true; })},
        {"-LogLevel=5 -LOGGING", With([](TrawlmarkSwitches& s) { s.logging = true; s.logLevel = 5; })},
        {"-loglevel", TrawlmarkSwitches{}},
        {"-loglevel=+3", With([](TrawlmarkSwitches& s) { s.logLevel = 3; })},
        {"-logconsole", With([](TrawlmarkSwitches& s) { s.logConsole = true; })},
        {"-nomulticast", With([](TrawlmarkSwitches& s) { s.noMulticast = true; })},
        {"-nounicast", With([](TrawlmarkSwitches& s) { s.noUnicast = true; })},
        {"-nobroadcast", With([](TrawlmarkSwitches& s) { s.noBroadcast = true; })},
        {"-randomport", With([](TrawlmarkSwitches& s) { s.randomPort = true; })},
        // Unknown tokens, switches of the other program and a missing dash select nothing.
        {"logging -foo -discover_slower -engineering", TrawlmarkSwitches{}},
        // Consecutive blanks give empty tokens; parsing goes on after them.
        {"-nounicast   -nobroadcast", With([](TrawlmarkSwitches& s) { s.noUnicast = s.noBroadcast = true; })},
        // A quote that never closes runs to the end: one token "-logging -production", which
        // selects -logging only (it begins with it).
        {"-nounicast \"-logging -production", With([](TrawlmarkSwitches& s) { s.noUnicast = s.logging = true; })},
    };
    for (const auto& c : cases)
        ExpectSame(TrawlmarkSwitches::Parse(uikit::CommandLine(c.commandLine)), c.expected, c.commandLine);
}

TEST(TrawlmarkCommandLine, ArgumentsFromTheShellKeepTheirBlanks)
{
    // The blank in "COM 7" lies inside one argument and has no quotes around it. Joining the
    // arguments with blanks and splitting them again would cut the port name to "COM".
    const QStringList args = {"trawlmark", "-serial:COM 7", "-loglevel=4", "-logging"};
    const auto s = TrawlmarkSwitches::Parse(uikit::CommandLine::FromArguments(args));
    EXPECT_TRUE(s.useSerialPort);
    EXPECT_EQ(s.serialPortName, "COM 7");
    EXPECT_EQ(s.logLevel, 4);
    EXPECT_TRUE(s.logging);
}

TEST(TrawlmarkCommandLine, ApplySetsTheProcessWideSwitches)
{
    TrawlmarkSwitches s;
    s.autoExpandLevel = 2;
    s.useSerialPort = true;
    s.serialPortName = "/dev/ttyS3";
    s.production = true;
    s.logLevel = 6;
    s.noMulticast = s.noUnicast = s.noBroadcast = s.randomPort = true;
    s.Apply();
    EXPECT_EQ(AutoExpandLevel, 2);
    EXPECT_TRUE(CV_UseSerialPort);
    EXPECT_EQ(CV_SerialPortName, "/dev/ttyS3");
    EXPECT_TRUE(ProductionMode);
    EXPECT_EQ(DebugLogLevel, 6);
    EXPECT_TRUE(NoMulticast && NoUnicast && NoBroadcast && CV_EphemeralPorts);
    // Applying the defaults shows that Apply also writes the off states instead of just adding to
    // what is set, and it keeps the values above from reaching later tests.
    TrawlmarkSwitches{}.Apply();
    EXPECT_EQ(AutoExpandLevel, 0);
    EXPECT_FALSE(CV_UseSerialPort || ProductionMode || NoMulticast || NoUnicast || NoBroadcast || CV_EphemeralPorts);
    EXPECT_EQ(DebugLogLevel, 0);
}

TEST(TrawlmarkStartupTexts, FailureMessagesOfTheLibraryStart)
{
    // The program names in the -3 text come from the profile, so this checks the profile's list
    // together with the wording around it.
    const std::string programs = TrawlmarkProfile().portSharingPrograms;
    EXPECT_EQ(uikit::LibraryInitFailureText(-3, programs),
              "Network interface initialization error -3.\n\n"
              "- May not have multiple instances of this application open at the same time.\n"
              "- May not have this application open when Flashwright or QV-OJN Zizar Udevuvu is open.");
    EXPECT_EQ(uikit::LibraryInitFailureText(-1, programs),
              "Network interface initialization error -1.\n\n"
              "No network interfaces are currently up.  Insure network interfaces are enabled and connected.");
    // Codes without an explanation of their own give the heading alone, still followed by the
    // blank line.
    EXPECT_EQ(uikit::LibraryInitFailureText(-5, programs), "Network interface initialization error -5.\n\n");
    EXPECT_EQ(uikit::LibraryInitFailureText(-10, programs), "Network interface initialization error -10.\n\n");
}

}  // namespace
