/*
 * Drives a debug log that writes lines to a file, to standard error or to both, and reads back
 * what arrived. Most tests call Debug_Init with a path and flags, print, call Debug_Close and then
 * pass the file through ReadFile, Lines and, where a stamp is expected, ParseStamp. The log and
 * its level are shared by the whole process, so the fixture resets them around each test and gives
 * each one a fresh directory. Syncs are recorded by a replacement for fdatasync, and forked
 * processes test the locking between writers. The last tests cover the string formatting helpers.
 */
#include "corvalink/debuglog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Every fdatasync of this process, with the size of its file at that moment: the log's
// writer calls the C library's, which this definition stands in for in the test program.
struct SyncCall {
    // The path as /proc gave it at the moment of the call, or empty when it could not be read.
    std::string path;
    off_t size;
};
// A function-local static is built on first use, so a sync made before this file's globals are
// initialised would still find the list.
std::vector<SyncCall>& SyncCalls()
{
    static std::vector<SyncCall> calls;
    return calls;
}

// C linkage gives it the name the library uses, so calls to fdatasync reach this definition. It
// notes the path and size first and then syncs for real, so the log still gets its durability.
extern "C" int fdatasync(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so its return value gives the length of the path.
    char target[4096] = {};
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    struct stat st {};
    ::fstat(fd, &st);
    SyncCalls().push_back({n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string(), st.st_size});
    // Goes straight to the kernel, since calling fdatasync by name would recurse into this
    // function. The result and errno reach the caller as usual.
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

const std::string kAsterisks(63, '*');

// Binary mode keeps CR LF visible to the checks. A missing file reads as empty text, so tests that
// care about the difference ask Exists.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Splits on "\r\n"; fails the test if the text does not end in one or holds a bare LF.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Each round takes the text up to the next CR LF: "a\r\n\r\n" gives "a" and an empty line,
        // and empty text gives no lines. An unfinished last line is reported and left out of the
        // result.
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF: ..." << text.substr(start, 80);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// UTC milliseconds, cut and not rounded: 1.9999 s gives 1999. This is the same scale as the result
// of ParseStamp, so the two can be compared.
int64_t NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// "[hh:mm:ss.mmm MM/DD/YY] ": is it well formed, and which UTC instant does it name?
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Checks the shape first and converts only when the caller wants the instant, so a null utcMs
// makes it a pure format test. On a false return *utcMs is left as it was.
bool ParseStamp(const std::string& line, int64_t* utcMs)
{
    // A 'd' stands for any digit, and the other characters must match exactly. The stamp is 24
    // characters with its trailing space, which is where the 24 in the tests comes from.
    static const char kShape[] = "[dd:dd:dd.ddd dd/dd/dd] ";
    const size_t n = sizeof kShape - 1;
    if (line.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (kShape[i] == 'd' ? !IsDigit(line[i]) : line[i] != kShape[i])
            return false;
    }
    if (utcMs) {
        // Offsets count from the opening bracket at 0: hours at 1, minutes at 4, seconds at 7,
        // milliseconds at 10, then month, day and year at 14, 17 and 20. std::stoi finds digits at
        // each of them because the shape was checked above.
        auto num = [&](size_t at, size_t len) { return std::stoi(line.substr(at, len)); };
        tm t{};
        t.tm_hour = num(1, 2);
        t.tm_min = num(4, 2);
        t.tm_sec = num(7, 2);
        // tm counts months from 0 and years from 1900, so "03" becomes 2 and a year "24" becomes
        // 124. timegm then reads the fields as UTC whatever TZ says.
        t.tm_mon = num(14, 2) - 1;
        t.tm_mday = num(17, 2);
        t.tm_year = 2000 + num(20, 2) - 1900;
        *utcMs = int64_t(::timegm(&t)) * 1000 + num(10, 3);
    }
    return true;
}

// Redirects standard error into a file for the fixture's lifetime.
class StderrCapture {
public:
    // Flushes first, so text already buffered goes to the old target. Replacing descriptor 2
    // itself also catches output that bypasses stdio, and O_TRUNC lets a later capture reuse the
    // same path.
    explicit StderrCapture(const std::string& path) : path_(path)
    {
        ::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Restores the old descriptor and returns what was captured. Setting saved_ to -1 lets the
    // destructor call it again without a second restore.
    std::string Finish()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        return ReadFile(path_);
    }
    // Puts standard error back even when an ASSERT leaves the test before Finish was called.
    ~StderrCapture() { Finish(); }

private:
    std::string path_;
    int saved_ = -1;
};

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/debuglog_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/trawlmark.log";
        // The level is a global that earlier tests may have changed, so each test starts from 0.
        DebugLogLevel = 0;
    }
    void TearDown() override
    {
        // An ASSERT can leave a test with the log still open, so it is closed here before its
        // directory is removed. Tests that closed it themselves make this a second call.
        Debug_Close();
        DebugLogLevel = 0;
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }

    std::string dir_;
    std::string path_;
};

TEST_F(DebugLog, NothingHappensBeforeInit)
{
    EXPECT_FALSE(Debug_IsEnabled());
    StderrCapture err(dir_ + "/stderr");
    // A high level, so that the missing Debug_Init and not the level is what holds the lines back.
    DebugLogLevel = 7;
    Debug_Printf("not written %d", 1);
    Debug_Print(0, "not written %d", 2);
    EXPECT_EQ(err.Finish(), "");
    EXPECT_FALSE(Exists(path_));
}

TEST_F(DebugLog, FileLineWithStampAndIdentityInUtc)
{
    // A zone far from UTC (no tzdata needed): a local-time stamp would be off by 5:45.
    const char* oldTz = std::getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "XYZ-5:45", 1);
    ::tzset();

    // 0x07 selects the file with stamp and identity, as the flag cases below show. The remaining
    // bit brings the six banner lines, which together with the message make the seven lines
    // checked below.
    Debug_Init(path_.c_str(), 0x47, "Trawlmark");
    ASSERT_TRUE(Debug_IsEnabled());
    const int64_t before = NowMs();
    Debug_Printf("hello %s %d", "world", 42);
    const int64_t after = NowMs();
    Debug_Close();

    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    const auto lines = Lines(ReadFile(path_));
    ASSERT_EQ(lines.size(), 7u);
    const std::string identity =
        "{Trawlmark, " + std::to_string(::getpid()) + ", " + std::to_string(::gettid()) + "} ";
    for (const auto& line : lines) {
        int64_t stamp = 0;
        ASSERT_TRUE(ParseStamp(line, &stamp)) << line;
        EXPECT_EQ(line.substr(24, identity.size()), identity) << line;
    }
    const std::string& last = lines.back();
    EXPECT_EQ(last.substr(24 + identity.size()), "hello world 42");
    int64_t stamp = 0;
    ParseStamp(last, &stamp);
    EXPECT_GE(stamp, before - 1) << last;  // the stamp drops sub-millisecond digits
    EXPECT_LE(stamp, after) << last;
}

TEST_F(DebugLog, BannerHasItsSixLines)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE | DEBUG_BANNER, "Flashwright");
    Debug_Close();

    // The expected system line is built from uname: a release "5.15.0-91" is read as 5, 15 and 0
    // and gives "Windows build 0, Major=5 Minor=15". Numbers missing from the release stay 0.
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    unsigned long major = 0, minor = 0;
    unsigned build = 0;
    std::sscanf(u.release, "%lu.%lu.%u", &major, &minor, &build);

    const std::vector<std::string> expected = {
        kAsterisks,
        "Debugging Services initialized for Flashwright",
        "Windows build " + std::to_string(build) + ", Major=" + std::to_string(major) +
            " Minor=" + std::to_string(minor),
        std::string("Service pack level: ") + u.version,
        "Process: " + std::to_string(::getpid()) + "   Thread: " + std::to_string(::gettid()),
        kAsterisks,
    };
    EXPECT_EQ(Lines(ReadFile(path_)), expected);
}

struct FlagCase {
    uint32_t flags;
    bool stamp;
    bool identity;
};

TEST_F(DebugLog, FilePrefixesFollowTheirFlags)
{
    const FlagCase cases[] = {
        {0x01, false, false}, {0x03, true, false}, {0x05, false, true}, {0x07, true, true},
        // Console prefix flags do not change file lines.
        {0x31, false, false},
    };
    const std::string identity =
        "{Trawlmark, " + std::to_string(::getpid()) + ", " + std::to_string(::gettid()) + "} ";
    // The file is removed in each round because the log appends; otherwise the check for a single
    // line would also count those of the earlier cases.
    for (const auto& c : cases) {
        ::unlink(path_.c_str());
        StderrCapture err(dir_ + "/stderr");
        Debug_Init(path_.c_str(), c.flags, "Trawlmark");
        Debug_Printf("line");
        Debug_Close();
        EXPECT_EQ(err.Finish(), "") << std::hex << c.flags;
        const auto lines = Lines(ReadFile(path_));
        ASSERT_EQ(lines.size(), 1u) << std::hex << c.flags;
        std::string rest = lines[0];
        // Works in both directions: a stamp that was not asked for fails as well. Each expected
        // prefix is then cut off, and what is left must be exactly "line".
        EXPECT_EQ(ParseStamp(rest, nullptr), c.stamp) << rest;
        if (c.stamp)
            rest = rest.substr(24);
        if (c.identity) {
            EXPECT_EQ(rest.substr(0, identity.size()), identity);
            rest = rest.substr(identity.size());
        }
        EXPECT_EQ(rest, "line") << std::hex << c.flags;
    }
}

TEST_F(DebugLog, ConsoleGoesToStandardErrorWithItsOwnPrefixes)
{
    {
        StderrCapture err(dir_ + "/stderr");
        Debug_Init(path_.c_str(), DEBUG_TO_CONSOLE, "Trawlmark");  // no file flag
        Debug_Printf("plain %u", 7u);
        Debug_Close();
        EXPECT_EQ(err.Finish(), "plain 7\r\n");
        EXPECT_FALSE(Exists(path_)) << "a log file was created without flag 0x01";
    }
    {
        StderrCapture err(dir_ + "/stderr");
        // A null path is accepted here because the file flag is not set.
        Debug_Init(nullptr, DEBUG_TO_CONSOLE | DEBUG_CONSOLE_TIMESTAMP | DEBUG_CONSOLE_IDENTITY, "Trawlmark");
        Debug_Printf("prefixed");
        Debug_Close();
        const auto lines = Lines(err.Finish());
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_TRUE(ParseStamp(lines[0], nullptr)) << lines[0];
        EXPECT_EQ(lines[0].substr(24), "{Trawlmark, " + std::to_string(::getpid()) + ", " +
                                           std::to_string(::gettid()) + "} prefixed");
    }
}

TEST_F(DebugLog, AllFlagsWriteTheSameLinesToFileAndConsole)
{
    StderrCapture err(dir_ + "/stderr");
    // Sets every bit, including those without a named flag, which must do no harm. The file then
    // holds 26 lines: six of the banner and twenty messages.
    Debug_Init(path_.c_str(), 0xFFFFFFFF, "Trawlmark");
    for (int i = 0; i < 20; ++i)
        Debug_Printf("n=%d", i);
    Debug_Close();
    const auto console = Lines(err.Finish());
    const auto file = Lines(ReadFile(path_));
    ASSERT_EQ(file.size(), 26u);
    EXPECT_EQ(console, file) << "one stamp per line serves both targets";
}

// Debug_Print writes a line when its level is not above DebugLogLevel: at 0 the levels 0 and -3
// pass and 1 does not. At -1 the levels 0 to 7 are all silent, while Debug_Printf ignores the
// level.
TEST_F(DebugLog, LevelRules)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    DebugLogLevel = 0;  // the default
    Debug_Print(1, "level 1 at 0");
    Debug_Print(0, "level 0 at 0");
    Debug_Print(-3, "level -3 at 0");
    DebugLogLevel = 3;
    Debug_Print(3, "level 3 at 3");
    Debug_Print(4, "level 4 at 3");
    DebugLogLevel = -1;
    for (int level = 0; level <= 7; ++level)
        Debug_Print(level, "level %d at -1", level);
    Debug_Printf("printf at -1");
    Debug_Close();
    const std::vector<std::string> expected = {"level 0 at 0", "level -3 at 0", "level 3 at 3", "printf at -1"};
    EXPECT_EQ(Lines(ReadFile(path_)), expected);
}

// Declared separately because GCC does not accept the attribute after the parameter list of a
// definition. It lets the compiler check the arguments against the format.
void CallVPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CallVPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Debug_VPrint(format, args);
    va_end(args);
}

TEST_F(DebugLog, VPrintWritesWheneverEnabled)
{
    // A level this low would silence Debug_Print, which shows that Debug_VPrint depends only on
    // whether the log is enabled.
    DebugLogLevel = -5;
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    CallVPrint("from a list: %s/%d", "abc", -9);
    Debug_Close();
    CallVPrint("after close");
    EXPECT_EQ(Lines(ReadFile(path_)), std::vector<std::string>{"from a list: abc/-9"});
}

TEST_F(DebugLog, SecondRunAppendsAfterTheLastLine)
{
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is in the file
        // before Debug_Init opens it.
        std::ofstream(path_, std::ios::binary) << "earlier run\r\n";
    }
    Debug_Init(path_.c_str(), DEBUG_TO_FILE | DEBUG_BANNER, "Trawlmark");
    Debug_Printf("first run");
    Debug_Close();
    Debug_Init(path_.c_str(), DEBUG_TO_FILE | DEBUG_BANNER, "Trawlmark");
    Debug_Printf("second run");
    Debug_Close();
    const auto lines = Lines(ReadFile(path_));
    // One old line and twice six banner lines with a message. The first run therefore fills
    // indexes 1 to 7 and the second 8 to 14.
    ASSERT_EQ(lines.size(), 1u + 7u + 7u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], kAsterisks);
    EXPECT_EQ(lines[7], "first run");
    EXPECT_EQ(lines[8], kAsterisks);
    EXPECT_EQ(lines[9], "Debugging Services initialized for Trawlmark");
    EXPECT_EQ(lines[14], "second run");
}

// Each line is on the disk before the writer returns (a power loss keeps it): the file is
// synchronised once per line, after the whole line is in it.
TEST_F(DebugLog, EveryLineIsOnTheDiskBeforeTheWriterReturns)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    std::vector<off_t> sizes;
    // Cleared after Debug_Init, so only syncs caused by the three messages are compared.
    SyncCalls().clear();
    for (const char* message : {"first", "second", "third"}) {
        Debug_Printf("%s", message);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        // The lines are 7, 8 and 7 bytes with CR LF, so the sizes are 7, 15 and 22. A sync before
        // the line was complete would record a smaller size, and a missing or extra one would
        // change the count.
        sizes.push_back(st.st_size);
    }
    std::vector<off_t> synced;
    for (const SyncCall& call : SyncCalls())
        if (call.path == path_)
            synced.push_back(call.size);
    EXPECT_EQ(synced, sizes) << "one sync after each whole line";
}

TEST_F(DebugLog, SeveralKilobyteMessageIsOneWholeLine)
{
    // A running list of numbers, so that a lost, repeated or swapped piece changes the text, which
    // a row of equal characters might hide.
    std::string big;
    for (int i = 0; big.size() < 12000; ++i)
        big += std::to_string(i) + ",";
    Debug_Init(path_.c_str(), 0x07, "Trawlmark");
    Debug_Printf("begin %s end", big.c_str());
    Debug_Close();
    const auto lines = Lines(ReadFile(path_));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(ParseStamp(lines[0], nullptr));
    const std::string msg = "begin " + big + " end";
    // Must stop the test if it fails: the subtraction below is unsigned and would wrap around for
    // a shorter line.
    ASSERT_GE(lines[0].size(), msg.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - msg.size()), msg);
}

TEST_F(DebugLog, UnopenableFileLosesItsLinesButTheConsoleWorks)
{
    const std::string bad = dir_ + "/no/such/dir/x.log";
    StderrCapture err(dir_ + "/stderr");
    Debug_Init(bad.c_str(), DEBUG_TO_FILE | DEBUG_TO_CONSOLE, "Trawlmark");
    Debug_Printf("still here");
    Debug_Close();
    EXPECT_EQ(err.Finish(), "still here\r\n");
}

TEST_F(DebugLog, FileFaultsAreToldOnceWithTheFile)
{
    const std::string bad = dir_ + "/no/such/dir/x.log";
    Debug_Init(bad.c_str(), DEBUG_TO_FILE, "Trawlmark");
    EXPECT_NE(Debug_FileError().find("cannot open the log file " + bad), std::string::npos) << Debug_FileError();
    Debug_Close();

    Debug_Init("", DEBUG_TO_FILE, "Trawlmark");  // the program folder could not be made
    EXPECT_FALSE(Debug_FileError().empty());
    Debug_Close();

    // A full disk: the first failed line is told once, from the writer; the rest too fail.
    std::vector<std::string> told;
    Debug_SetFaultHandler([&](const std::string& error) { told.push_back(error); });
    // This Linux device opens normally but fails each write with "no space left". That is why
    // Debug_FileError is still empty after Debug_Init and the fault is told only when a line is
    // printed.
    Debug_Init("/dev/full", DEBUG_TO_FILE, "Trawlmark");
    EXPECT_EQ(Debug_FileError(), "");
    Debug_Printf("one");
    Debug_Printf("two");
    Debug_Close();
    // The handler refers to the local `told`, so it has to be removed before that goes out of
    // scope.
    Debug_SetFaultHandler({});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("cannot write the log file /dev/full"), std::string::npos) << told[0];

    // Without a file nothing is told.
    Debug_Init(path_.c_str(), DEBUG_TO_CONSOLE, "Trawlmark");
    EXPECT_EQ(Debug_FileError(), "");
}

// A named pipe (FIFO) in the log file's place is named and not written: nobody reads it, so
// once full it would hold every writer for ever. The console still gets the lines.
TEST_F(DebugLog, APipeInPlaceOfTheFileIsNamedAndNotWritten)
{
    const std::string pipe = dir_ + "/pipe.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    StderrCapture err(dir_ + "/stderr");
    Debug_Init(pipe.c_str(), DEBUG_TO_FILE | DEBUG_TO_CONSOLE, "Trawlmark");
    EXPECT_EQ(Debug_FileError(),
              "the log file " + pipe + " is a named pipe (FIFO), not a file: its lines are not written there");
    // More than a pipe holds: none of it may wait for a reader.
    const std::string line(1000, 'x');
    for (int i = 0; i < 100; ++i)
        Debug_Printf("%s", line.c_str());
    Debug_Close();
    // 100 lines of 1000 characters plus CR LF make 100200 bytes, more than the 65536 a Linux pipe
    // holds by default. A log that wrote to the pipe would block here or lose lines.
    EXPECT_EQ(err.Finish().size(), 100u * (line.size() + 2));
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A flood of lines never takes the file past the limit: the full file moves to ".1"
// (replacing the older one) and the newest lines are always in the file itself.
TEST_F(DebugLog, FileStopsGrowingAtItsSizeLimit)
{
    // The limit belongs to the whole process, so the old value is kept and put back for the tests
    // that follow.
    const uint64_t saved = Debug_FileSizeLimit();
    Debug_SetFileSizeLimit(1000);
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    for (int i = 0; i < 200; ++i)
        Debug_Printf("junk datagram line %03d ..........................", i);
    Debug_Close();
    Debug_SetFileSizeLimit(saved);

    const std::string current = ReadFile(path_);
    const std::string older = ReadFile(path_ + ".1");
    EXPECT_LE(current.size(), 1000u);
    EXPECT_LE(older.size(), 1000u);
    // A file is moved only when the next line would not fit. Each line is far shorter than 100
    // bytes, so a full file ends above 900.
    EXPECT_GT(older.size(), 900u);
    EXPECT_FALSE(Exists(path_ + ".2"));
    // The two files hold the newest lines in order, none lost at the move.
    const std::vector<std::string> lines = [&] {
        // The ".1" file holds the earlier lines, so it comes first to keep the order in which they
        // were written.
        std::vector<std::string> all = Lines(older);
        for (auto& l : Lines(current))
            all.push_back(l);
        return all;
    }();
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i < lines.size(); ++i) {
        char want[80];
        // The kept lines must be the last ones written: if 30 are left, the first is number 170
        // and the last 199. rfind from position 0 only tests whether the line starts with that
        // text.
        std::snprintf(want, sizeof want, "junk datagram line %03zu", 200 - lines.size() + i);
        EXPECT_EQ(lines[i].rfind(want, 0), 0u) << lines[i];
    }
}

// When another copy of the program moved the file aside, lines go on in the new file.
TEST_F(DebugLog, LinesFollowAFileMovedAsideByAnotherWriter)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    Debug_Printf("before");
    // An open descriptor follows the file through a rename, so a writer that merely kept it would
    // go on writing to ".1". The log has to notice that its path no longer names that file.
    ASSERT_EQ(::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
    Debug_Printf("after");
    Debug_Close();
    EXPECT_EQ(ReadFile(path_ + ".1"), "before\r\n");
    EXPECT_EQ(ReadFile(path_), "after\r\n");
}

TEST_F(DebugLog, LogFileIsPrivateToItsUser)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    Debug_Close();
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The mask 077 covers the permission bits of group and others; the owner's bits are left open.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Another process holding the file's lock holds every writer back; one that dies
// while holding it releases it.
TEST_F(DebugLog, WritersWaitForTheFileLockAndADeadHolderReleasesIt)
{
    Debug_Init(path_.c_str(), DEBUG_TO_FILE, "Trawlmark");
    // Gives the child a file to open and the parent a known content to compare while the lock is
    // held.
    Debug_Printf("before");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Opened anew on purpose: an flock lock belongs to the open file description, and a
        // descriptor inherited through fork would share the parent's. The byte is sent only once
        // the lock is held, so the parent cannot start too early.
        const int fd = ::open(path_.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    // Runs on another thread, so this one can watch the line being held back.
    auto writer = std::async(std::launch::async, [] { Debug_Printf("after"); });
    // The line must not appear while the other process holds the lock.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(Lines(ReadFile(path_)), std::vector<std::string>{"before"});

    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // The kernel drops an flock lock when the last descriptor of its open file is closed, which
    // the death of the holder brings about. The wait ends as soon as the line is written; 20
    // seconds is only its upper bound.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a dead holder's lock was not released";
    Debug_Close();
    EXPECT_EQ(Lines(ReadFile(path_)), (std::vector<std::string>{"before", "after"}));
}

// The message of line `n` of one writer: its length varies a lot, so that torn or
// interleaved writes would show.
std::string Payload(int n)
{
    // Multiples of 97 give long lines, such as 3970 characters for n = 970; others have n % 61, so
    // 60 gives 60 and 61 gives an empty payload. Length and letter depend on n alone, so the
    // reading side can rebuild the text and compare it.
    const size_t len = n % 97 == 0 ? 3000 + size_t(n) : size_t(n % 61);
    return std::string(len, static_cast<char>('a' + n % 26));
}

constexpr int kThreadsPerProcess = 2;
constexpr int kLinesPerThread = 1000;

void WriteLines(int thread)
{
    // Each line names its process, thread and number, which lets the check assign it to its writer
    // after the lines have mixed.
    for (int n = 0; n < kLinesPerThread; ++n)
        Debug_Printf("w=%d.%d n=%d p=%s", int(::getpid()), thread, n, Payload(n).c_str());
}

void RunWriters()
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerProcess; ++t)
        threads.emplace_back(WriteLines, t);
    // Joined before returning, so no writer is still running when the caller closes the log.
    for (auto& t : threads)
        t.join();
}

TEST_F(DebugLog, LinesOfSeveralProcessesAndThreadsNeverInterleave)
{
    std::vector<pid_t> children;
    // The children are forked before the parent opens the log or starts threads, so each process
    // calls Debug_Init for itself. They leave with _exit, which skips the test runner and the
    // fixture's TearDown, and with it the removal of the shared directory.
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Debug_Init(path_.c_str(), 0x07, "Flashwright");
            RunWriters();
            Debug_Close();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    Debug_Init(path_.c_str(), 0x07, "Flashwright");
    RunWriters();
    // The file is complete only when the children have ended, so they are waited for before it is
    // read.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Debug_Close();

    const auto lines = Lines(ReadFile(path_));
    // Three processes, the parent included, with 2 threads of 1000 lines each make 6000.
    ASSERT_EQ(lines.size(), size_t(3 * kThreadsPerProcess * kLinesPerThread));
    std::map<std::string, int> next;  // writer -> next line number expected
    for (const auto& line : lines) {
        ASSERT_TRUE(ParseStamp(line, nullptr)) << line.substr(0, 100);
        const std::string rest = line.substr(24);
        // "{Flashwright, <pid>, <tid>} w=<pid>.<thread> n=<n> p=<payload>"
        unsigned long pid = 0, tid = 0;
        // The %n stores how many characters were read and is not counted in the result, hence 5.
        // It stands after "p=", so `consumed` is where the payload starts, and it stays 0 if that
        // text was not reached.
        int wpid = 0, thread = 0, n = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(rest.c_str(), "{Flashwright, %lu, %lu} w=%d.%d n=%d p=%n", &pid, &tid, &wpid,
                              &thread, &n, &consumed),
                  5)
            << rest.substr(0, 100);
        ASSERT_GT(consumed, 0);
        EXPECT_EQ(int(pid), wpid);
        ASSERT_EQ(rest.substr(size_t(consumed)), Payload(n)) << "torn line of writer " << wpid << "." << thread;
        const std::string writer = std::to_string(wpid) + "." + std::to_string(thread);
        // A writer not seen before gets 0 from the map, the number of its first line. Lines of
        // different writers may mix, but within one writer none may be missing, repeated or out of
        // order.
        EXPECT_EQ(n, next[writer]) << writer;
        next[writer] = n + 1;
    }
    EXPECT_EQ(next.size(), size_t(3 * kThreadsPerProcess));
}

// --- StringFormat --------------------------------------------------------------------

void FormatTwiceFromOneList(std::string& a, std::string& b, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Passes the same va_list to both calls without restarting it. This works only if StringFormatV
// reads a copy, because using the list directly leaves it indeterminate for the second call.
void FormatTwiceFromOneList(std::string& a, std::string& b, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StringFormatV(a, format, args);
    StringFormatV(b, format, args);
    va_end(args);
}

TEST(StringFormat, LongResultsAndAnArgumentListUsedTwice)
{
    const std::string word(700, 'q');
    // Starts with text in it, to show that the result replaces the old contents and is not
    // appended.
    std::string a = "old", b;
    FormatTwiceFromOneList(a, b, "%s|%d|%s|%lu", word.c_str(), -17, "tail", 123456789ul);
    const std::string expected = word + "|-17|tail|123456789";
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected) << "the argument list was consumed by the first call";

    std::string s = "previous contents";
    StringFormat(s, "%05d", 42);
    EXPECT_EQ(s, "00042");
    StringFormat(s, "%s", "");
    EXPECT_EQ(s, "");
}

TEST(StringFormat, FormatThatCannotBeAppliedGivesEmptyText)
{
    // A character that the C locale cannot convert makes formatting fail.
    const wchar_t euro[] = {0x20AC, 0};
    // Filled beforehand, so the check tells an emptied string from one left untouched. The "x"
    // ahead of the failing conversion must not remain either.
    std::string s = "previous";
    StringFormat(s, "x%lsy", euro);
    EXPECT_EQ(s, "");
}

}  // namespace
