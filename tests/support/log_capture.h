// Opens the debug log of the test process into a temporary file (once: the log can be
// opened only once per process) and lets a test look for lines written after a mark.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "corvalink/debuglog.h"

namespace testlog {

inline const std::string& Path()
{
    // Never destroyed, so that the exit handler below can still use it.
    static const std::string* path = [] {
        char tmpl[] = "/tmp/qv-testlog-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0)
            ::close(fd);
        DebugLogLevel = 6;
        Debug_Init(tmpl, DEBUG_TO_FILE, "Trawlmark");
        auto* p = new std::string(tmpl);
        std::atexit([] {
            Debug_Close();
            std::remove(Path().c_str());
        });
        return p;
    }();
    return *path;
}

inline std::string ReadAll()
{
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The log's current end; lines written later are "since" it.
inline size_t Mark()
{
    return ReadAll().size();
}

inline std::string Since(size_t mark)
{
    const std::string all = ReadAll();
    return mark < all.size() ? all.substr(mark) : std::string();
}

// True when a whole line of the log written after `mark` equals `line`.
inline bool HasLine(size_t mark, const std::string& line)
{
    const std::string text = "\n" + Since(mark);
    return text.find("\n" + line + "\r\n") != std::string::npos;
}

// True when some line of the log written after `mark` contains `part`.
inline bool HasText(size_t mark, const std::string& part)
{
    return Since(mark).find(part) != std::string::npos;
}

// The log's level while the guard lives, the one before it after. The log puts every line
// on the disk before its writer goes on, so a test that sends a flood of datagrams whose
// lines it does not read lowers the level for the flood: its time then does not depend
// on the disk's.
class Level {
public:
    explicit Level(int level) : saved_(DebugLogLevel) { DebugLogLevel = level; }
    ~Level() { DebugLogLevel = saved_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    int saved_;
};

}  // namespace testlog
