#include "corvalink/debuglog.h"

#include "corvalink/platform/save_file.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

int DebugLogLevel = 0;

namespace {

// Lines of all threads of this process are serialised by g_mutex; lines of other
// processes writing the same file by an exclusive flock on it, which the kernel drops
// when a holder dies, so a crashed writer never blocks the others.
std::mutex g_mutex;
std::atomic<bool> g_enabled{false};
uint32_t g_flags = 0;         // written under g_mutex, before g_enabled is set
std::string g_programName;    // likewise
int g_fileFd = -1;
bool g_console = false;
std::string g_path;           // the log file's path, for the move at the size limit
std::string g_fileError;      // under g_mutex
bool g_faultReported = false; // under g_mutex
std::function<void(const std::string&)> g_faultHandler;  // under g_mutex
std::atomic<uint64_t> g_sizeLimit{kDebugLogDefaultSizeLimit};

constexpr const char kAsterisks[] =
    "***************************************************************";

// Writes all of `line`: one write call, repeated only for what a short write left.
// 0, or the errno of the failure.
int WriteAll(int fd, const std::string& line)
{
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Puts the file's data on the disk before the writer returns, so that the log holds its
// last line after a power loss too, not only after a crash of the program. 0, or the errno.
int SyncToDisk(int fd)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The log file, opened to append; -1 with errno when it cannot be, and with `pipe` set when
// it is a named pipe (FIFO): nobody reads one, so once its buffer were full every line's
// write would hold the writer for ever. (A device such as /dev/null is taken.)
int OpenLogFile(const std::string& path, bool* pipe = nullptr)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) {
        const int err = S_ISFIFO(st.st_mode) ? EINVAL : errno;
        ::close(fd);
        if (pipe)
            *pipe = S_ISFIFO(st.st_mode);
        errno = err;
        return -1;
    }
    // Writes wait for the disk as a log's lines must.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string ErrorText(const char* what, int err)
{
    return std::string(what) + " " + g_path + ": " + std::strerror(err);
}

class FileLock {
public:
    explicit FileLock(int fd) { Lock(fd); }
    ~FileLock() { Unlock(); }
    // Lets go of the lock held (when its file is still open) and locks `fd`.
    void Lock(int fd)
    {
        fd_ = fd;
        locked_ = false;
        if (fd_ >= 0)
            locked_ = corva::LockExclusive(fd_);  // without the lock the line is still written
    }
    void Unlock()
    {
        if (locked_)
            ::flock(fd_, LOCK_UN);
        locked_ = false;
    }
    // The locked file is about to be closed: closing it drops the lock.
    void Forget() { locked_ = false; }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
    bool locked_ = false;
};

// Under g_mutex, with the file locked: when another process has moved the file aside, go
// on in the new file at the path; when this line would take the file past the size limit,
// move it aside (replacing the older one) and start a new one.
void KeepFileCurrent(FileLock& fileLock, size_t lineSize)
{
    if (g_path.empty())
        return;
    struct stat opened {}, named {};
    if (::fstat(g_fileFd, &opened) != 0)
        return;
    const bool moved = ::stat(g_path.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
                       named.st_dev != opened.st_dev;
    const bool full = !moved && static_cast<uint64_t>(opened.st_size) + lineSize > g_sizeLimit.load() &&
                      opened.st_size > 0;
    if (!moved && !full)
        return;
    if (full && ::rename(g_path.c_str(), (g_path + ".1").c_str()) != 0)
        return;  // the line goes to the old file; the next one tries again
    const int fd = OpenLogFile(g_path);
    if (fd < 0)
        return;
    fileLock.Forget();
    ::close(g_fileFd);
    g_fileFd = fd;
    fileLock.Lock(fd);
}

std::string TimeStamp()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    ::gmtime_r(&ts.tv_sec, &utc);
    std::string out;
    StringFormat(out, "[%02u:%02u:%02u.%03u %02u/%02u/%02u] ", static_cast<unsigned>(utc.tm_hour),
                 static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec),
                 static_cast<unsigned>(ts.tv_nsec / 1000000), static_cast<unsigned>(utc.tm_mon + 1),
                 static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>((utc.tm_year + 1900) % 100));
    return out;
}

unsigned long ProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

unsigned long ThreadId()
{
    return static_cast<unsigned long>(::gettid());
}

// The kernel's version numbers stand in for the build number and the major and minor
// version; its version text (the distribution's build of it) for the service pack.
struct OsVersion {
    unsigned build = 0;
    unsigned long major = 0;
    unsigned long minor = 0;
    std::string servicePack;
};

OsVersion ReadOsVersion()
{
    OsVersion v;
    utsname u{};
    if (::uname(&u) != 0)
        return v;
    unsigned long major = 0, minor = 0;
    unsigned patch = 0;
    const int n = std::sscanf(u.release, "%lu.%lu.%u", &major, &minor, &patch);
    if (n >= 1)
        v.major = major;
    if (n >= 2)
        v.minor = minor;
    if (n >= 3)
        v.build = patch;
    v.servicePack = u.version;
    return v;
}

}  // namespace

void StringFormatV(std::string& out, const char* format, va_list args)
{
    if (format == nullptr) {
        out.clear();
        return;
    }
    // First pass: measure (short results are complete after it).
    char small[256];
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(small, sizeof small, format, measure);
    va_end(measure);
    if (needed < 0) {
        out.clear();  // the format could not be applied
        return;
    }
    const size_t length = static_cast<size_t>(needed);
    if (length < sizeof small) {
        out.assign(small, length);
        return;
    }
    // Second pass into exactly the measured length plus the terminator.
    std::string text(length + 1, '\0');
    va_list again;
    va_copy(again, args);
    const int written = std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    if (written < 0 || static_cast<size_t>(written) != length) {
        out.clear();
        return;
    }
    text.resize(length);
    out = std::move(text);
}

void StringFormat(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StringFormatV(out, format, args);
    va_end(args);
}

void Debug_Init(const char* path, uint32_t flags, const char* programName)
{
    if (g_enabled.load(std::memory_order_acquire))
        return;  // once per process (until Debug_Close)
    const OsVersion os = ReadOsVersion();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_flags = flags;
        g_programName = programName ? programName : "";
        g_fileFd = -1;
        g_path = path ? path : "";
        g_fileError.clear();
        g_faultReported = false;
        if (flags & DEBUG_TO_FILE) {
            if (g_path.empty()) {
                g_fileError = "no folder for the log file";
            } else {
                bool pipe = false;
                g_fileFd = OpenLogFile(g_path, &pipe);  // -1: the file's lines are lost, the console still works
                if (g_fileFd < 0)
                    g_fileError = pipe ? "the log file " + g_path +
                                             " is a named pipe (FIFO), not a file: its lines are not written there"
                                       : ErrorText("cannot open the log file", errno);
            }
        }
        g_console = (flags & DEBUG_TO_CONSOLE) != 0;
        g_enabled.store(true, std::memory_order_release);
    }
    if (flags & DEBUG_BANNER) {
        Debug_Printf("%s", kAsterisks);
        Debug_Printf("Debugging Services initialized for %s", g_programName.c_str());
        Debug_Printf("Windows build %u, Major=%lu Minor=%lu", os.build, os.major, os.minor);
        Debug_Printf("Service pack level: %s", os.servicePack.c_str());
        Debug_Printf("Process: %lu   Thread: %lu", ProcessId(), ThreadId());
        Debug_Printf("%s", kAsterisks);
    }
}

void Debug_Close()
{
    // Off first: no line starts after this, and a writer already waiting for the lock
    // sees the flag cleared and writes nothing.
    g_enabled.store(false, std::memory_order_release);
    // A writer holds the lock only for one line, but that line may wait for another
    // process's lock on the file: wait at most a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    if (!lock.owns_lock())
        return;  // the log is off; the file stays open under the stuck writer until exit
    if (g_fileFd >= 0)
        ::close(g_fileFd);
    g_fileFd = -1;
    g_console = false;  // standard error belongs to the process: left open
    g_flags = 0;
}

std::string Debug_FileError()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fileError;
}

void Debug_SetFaultHandler(std::function<void(const std::string& error)> handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_faultHandler = std::move(handler);
}

void Debug_SetFileSizeLimit(uint64_t bytes)
{
    g_sizeLimit.store(bytes);
}

uint64_t Debug_FileSizeLimit()
{
    return g_sizeLimit.load();
}

bool Debug_IsEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void Debug_VPrint(const char* format, va_list args)
{
    if (!g_enabled.load(std::memory_order_relaxed))
        return;
    std::string message;
    StringFormatV(message, format, args);

    std::function<void(const std::string&)> report;
    std::string fault;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_enabled.load(std::memory_order_relaxed))
            return;  // closed while this thread waited
        const uint32_t flags = g_flags;
        const bool toFile = (flags & DEBUG_TO_FILE) && g_fileFd >= 0;
        if (!toFile && !g_console)
            return;
        FileLock fileLock(toFile ? g_fileFd : -1);

        std::string stamp, identity;
        if (flags & (DEBUG_FILE_TIMESTAMP | DEBUG_CONSOLE_TIMESTAMP))
            stamp = TimeStamp();
        if (flags & (DEBUG_FILE_IDENTITY | DEBUG_CONSOLE_IDENTITY))
            StringFormat(identity, "{%s, %lu, %lu} ", g_programName.c_str(), ProcessId(), ThreadId());

        auto buildLine = [&](uint32_t stampFlag, uint32_t identityFlag) {
            std::string line;
            line.reserve(stamp.size() + identity.size() + message.size() + 2);
            if (flags & stampFlag)
                line += stamp;
            if (flags & identityFlag)
                line += identity;
            line += message;
            line += "\r\n";
            return line;
        };
        if (toFile) {
            const std::string line = buildLine(DEBUG_FILE_TIMESTAMP, DEBUG_FILE_IDENTITY);
            KeepFileCurrent(fileLock, line.size());
            // A line that does not fit (a full disk) is taken back whole: a part of it would
            // run into the next line written once there is space again.
            struct stat before {};
            const bool sized = ::fstat(g_fileFd, &before) == 0;
            int err = WriteAll(g_fileFd, line);
            if (err != 0 && sized)
                (void)::ftruncate(g_fileFd, before.st_size);
            if (err == 0)
                err = SyncToDisk(g_fileFd);
            // The first failure is told once; the lines go on being tried (space may come back).
            if (err != 0 && !g_faultReported) {
                g_faultReported = true;
                g_fileError = ErrorText("cannot write the log file", err);
                fault = g_fileError;
                report = g_faultHandler;
            }
        }
        if (g_console)
            WriteAll(STDERR_FILENO, buildLine(DEBUG_CONSOLE_TIMESTAMP, DEBUG_CONSOLE_IDENTITY));
    }
    if (report)
        report(fault);
}

void Debug_Printf(const char* format, ...)
{
    if (!g_enabled.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    Debug_VPrint(format, args);
    va_end(args);
}

bool Debug_WouldPrint(int level)
{
    return g_enabled.load(std::memory_order_relaxed) && level <= DebugLogLevel;
}

void Debug_Print(int level, const char* format, ...)
{
    if (!g_enabled.load(std::memory_order_relaxed) || level > DebugLogLevel)
        return;
    va_list args;
    va_start(args, format);
    Debug_VPrint(format, args);
    va_end(args);
}
