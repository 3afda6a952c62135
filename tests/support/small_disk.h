// The small file system that tests/support/small_disk.sh mounts for a test, and a disk full
// to its last byte on it.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The small file system's folder, or empty when the test runs without it.
inline std::string SmallDisk()
{
    const char* dir = std::getenv("SMALL_DISK");
    return dir ? dir : "";
}

// Fills the file system of `folder` while it lives: a file of its own takes every free
// block, so that any write that needs a new block fails with ENOSPC (a file's last block may
// still take the few bytes that fit in it, as on a real full disk).
class FullDisk {
public:
    explicit FullDisk(const std::string& folder) : path_(folder + "/.filler")
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        static const char block[4096] = {};
        for (size_t size = sizeof block; size > 0; size /= 2) {
            ssize_t n;
            while ((n = ::write(fd, block, size)) > 0) {
            }
            if (n < 0 && errno != ENOSPC)
                break;
        }
        full_ = ::write(fd, block, 1) < 0 && errno == ENOSPC;
        ::close(fd);
    }
    ~FullDisk() { ::unlink(path_.c_str()); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // True when the disk took no further byte.
    bool Full() const { return full_; }

private:
    std::string path_;
    bool full_ = false;
};
