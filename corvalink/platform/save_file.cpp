#include "corvalink/platform/save_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corva {

namespace {

std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int Failed(std::string* error, int err, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(err);
    return err;
}

// The file a save of `path` writes: `path` itself, or where the symbolic link(s) it names
// lead (a settings file kept elsewhere and linked in): the link stays a link and its target
// takes the new contents. ELOOP when the links go round or too deep.
int Target(const std::string& path, std::string& target)
{
    target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;  // a file, or none yet (a link whose target is missing makes it)
        std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), next.data(), next.size());
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) >= next.size())
            return ENAMETOOLONG;  // it changed as it was read
        next.resize(static_cast<size_t>(n));
        target = next.front() == '/' ? next : Folder(target) + "/" + next;
    }
    return ELOOP;
}

}  // namespace

int SaveFileWhole(const std::string& named, std::string_view bytes, std::string* error, const SaveOptions& options)
{
    if (named.empty())
        return Failed(error, ENOENT, "no file name");
    // A file that must never be replaced is made only where nothing, not even a link, stands.
    std::string path = named;
    if (!options.createOnly) {
        if (const int err = Target(named, path); err != 0)
            return Failed(error, err, "cannot follow the link " + named);
    }
    static std::atomic<unsigned> sequence{0};
    // A hidden name of this process beside the target: the same folder, so the rename
    // stays on one file system.
    const std::string folder = Folder(path);
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + base + ".new-" + std::to_string(::getpid()) + "-" +
               std::to_string(sequence.fetch_add(1));
        do {
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, options.newFileMode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Failed(error, errno, "cannot create a new file in " + folder);

    const auto fail = [&](int err, const std::string& what) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Failed(error, err, what);
    };
    struct stat old {};
    if (options.forceMode) {
        if (::fchmod(fd, options.newFileMode) != 0)
            return fail(errno, "cannot set the mode of the new file for " + path);
    } else if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        return fail(errno, "cannot give the new file the mode of " + path);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno, "cannot write " + path);
        if (n == 0)
            return fail(ENOSPC, "cannot write " + path);
        done += static_cast<size_t>(n);
    }
    // The data on disk before the name points at it: a crash after the rename finds the
    // whole new file, never an empty one.
    if (::fsync(fd) != 0)
        return fail(errno, "cannot write " + path + " to disk");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Failed(error, err, "cannot write " + path);
    }
    if (options.createOnly) {
        const int rc = ::link(temp.c_str(), path.c_str());
        const int err = errno;
        ::unlink(temp.c_str());
        if (rc != 0)
            return Failed(error, err, err == EEXIST ? path + " exists already" : "cannot create " + path);
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Failed(error, err, "cannot replace " + path);
    }
    // The rename itself on disk. Either way the file is whole; a folder that cannot be synced
    // is told, as the save may not survive a crash.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Failed(error, errno, "cannot open the folder " + folder + " to write it to disk");
    const int synced = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    if (synced != 0 && err != EINVAL)  // a file system that keeps no folders on disk takes no sync
        return Failed(error, err, "cannot write the folder " + folder + " to disk");
    return 0;
}

SaveLock::SaveLock(const std::string& path)
{
    const std::string lock = path + ".save-lock";
    do {
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0)
        locked_ = LockExclusive(fd_);
}

bool LockExclusive(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

SaveLock::~SaveLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // drops the lock
}

}  // namespace corva
