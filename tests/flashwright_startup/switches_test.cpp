/*
 * Checks how a command line turns into switch values, how those values reach the library's global
 * variables, and what text a failed library start produces. In the first test a row's text goes
 * through uikit::CommandLine and Parse, and ExpectSame compares the result with a value built by
 * With. The Apply test writes process-wide globals, so it finishes by applying default switches.
 * None of the tests opens a port or starts the library.
 */
#include "corvalink/debuglog.h"
#include "corvalink/interfaces.h"
#include "flashwright/tzkupdateswitches.h"
#include "uikit/programstart.h"

#include <gtest/gtest.h>

namespace {

using Setter = void (*)(TZKUpdateSwitches&);

// Starts from the defaults, so a setter names only the fields that should differ and the rest are
// expected to stay untouched. Setter is a plain function pointer, so the lambdas passed here must
// not capture anything.
TZKUpdateSwitches With(Setter set)
{
    TZKUpdateSwitches s;
    set(s);
    return s;
}

// Compares field by field with non-fatal checks, so one bad row reports each wrong field and the
// later rows still run. A field added to the switches goes unchecked until it gets a line here.
void ExpectSame(const TZKUpdateSwitches& a, const TZKUpdateSwitches& e, const char* line)
{
    // The rows share the checks below, so only this trace tells which command line failed.
    SCOPED_TRACE(line);
    EXPECT_EQ(a.logging, e.logging);
    EXPECT_EQ(a.logLevel, e.logLevel);
    EXPECT_EQ(a.logConsole, e.logConsole);
    EXPECT_EQ(a.noMulticast, e.noMulticast);
    EXPECT_EQ(a.noUnicast, e.noUnicast);
    EXPECT_EQ(a.discoverSlower, e.discoverSlower);
    EXPECT_EQ(a.useSerialPort, e.useSerialPort);
    EXPECT_EQ(a.serialPortName, e.serialPortName);
    EXPECT_EQ(a.randomPort, e.randomPort);
    EXPECT_EQ(a.engineering, e.engineering);
    EXPECT_EQ(a.production, e.production);
    EXPECT_EQ(a.database, e.database);
}

TEST(TZKUpdateCommandLine, EachSwitchAsTheProgramReadsIt)
{
    const struct {
        const char* commandLine;
        TZKUpdateSwitches expected;
    } cases[] = {
        {"", TZKUpdateSwitches{}},
        {"-logging", With([](TZKUpdateSwitches& s) { s.logging = true; })},
        {"-LOGGING", With([](TZKUpdateSwitches& s) { s.logging = true; })},
        {"-loglevel=5", With([](TZKUpdateSwitches& s) { s.logLevel = 5; })},
        {"-loglevel", TZKUpdateSwitches{}},
        {"-loglevel=abc", TZKUpdateSwitches{}},
        {"-logconsole", With([](TZKUpdateSwitches& s) { s.logConsole = true; })},
        {"-nomulticast", With([](TZKUpdateSwitches& s) { s.noMulticast = true; })},
        {"-nounicast", With([](TZKUpdateSwitches& s) { s.noUnicast = true; })},
        {"-discover_slower", With([](TZKUpdateSwitches& s) { s.discoverSlower = true; })},
        {"-Discover_Slower2", With([](TZKUpdateSwitches& s) { s.discoverSlower = true; })},
        {"\"-serial:/dev/ttyACM0\"", With([](TZKUpdateSwitches& s) { s.useSerialPort = true; s.serialPortName = "/dev/ttyACM0"; })},
        {"-serial:\"USB port 2\"", With([](TZKUpdateSwitches& s) { s.useSerialPort = true; s.serialPortName = "USB port 2"; })},
        {"-serial", TZKUpdateSwitches{}},
        {"-randomport", With([](TZKUpdateSwitches& s) { s.randomPort = true; })},
        {"-engineering", With([](TZKUpdateSwitches& s) { s.engineering = true; })},
        {"-production", With([](TZKUpdateSwitches& s) { s.production = true; })},
        {"-Database", With([](TZKUpdateSwitches& s) { s.database = true; })},
        // The configuration program's own switches mean nothing here.
        {"-autoexpand=2 -nobroadcast -discover", TZKUpdateSwitches{}},
        {"-engineering -production -randomport -loglevel=7 -logging -logconsole",
         With([](TZKUpdateSwitches& s) {
             // The level comes from -loglevel=7 alone and logging from its own switch, so neither
             // may disturb the other on a shared line.
             s.engineering = s.production = s.randomPort = s.logging = s.logConsole = true;
             s.logLevel = 7;
         })},
    };
    for (const auto& c : cases)
        ExpectSame(TZKUpdateSwitches::Parse(uikit::CommandLine(c.commandLine)), c.expected, c.commandLine);
}

TEST(TZKUpdateCommandLine, ApplySetsTheLibrarySwitches)
{
    TZKUpdateSwitches s;
    s.logLevel = 4;
    s.useSerialPort = true;
    s.serialPortName = "/dev/ttyUSB1";
    s.randomPort = true;
    s.Apply();
    EXPECT_EQ(DebugLogLevel, 4);
    EXPECT_TRUE(CV_UseSerialPort);
    EXPECT_EQ(CV_SerialPortName, "/dev/ttyUSB1");
    EXPECT_TRUE(CV_EphemeralPorts);
    // Applying defaults must also clear what was set: the level goes from 4 back to 0 and both
    // flags to false.
    TZKUpdateSwitches{}.Apply();
    EXPECT_EQ(DebugLogLevel, 0);
    EXPECT_FALSE(CV_UseSerialPort || CV_EphemeralPorts);
}

TEST(TZKUpdateStartupTexts, FailureMessagesOfTheLibraryStart)
{
    const std::string programs = TZKUpdateProfile().portSharingPrograms;
    EXPECT_EQ(uikit::LibraryInitFailureText(-3, programs),
              "Network interface initialization error -3.\n\n"
              "- May not have multiple instances of this application open at the same time.\n"
              "- May not have this application open when Flashwright is open.");
    // The same programs text is passed as for -3, so the missing hints depend on the error code
    // alone; the blank line after the heading stays.
    EXPECT_EQ(uikit::LibraryInitFailureText(-5, programs), "Network interface initialization error -5.\n\n");
}

}  // namespace
