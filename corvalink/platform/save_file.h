// The one road by which the programs save a file whole.
//
// The new contents go to a new file beside the target, which is written, flushed and synced
// to disk, every step checked; only a complete file is then renamed over the target (or, for
// a file that must never be replaced, linked in place of a missing one), and the folder is
// synced so that the rename itself lasts. Any failure (a full disk, a read-only folder, an
// I/O error) removes the new file and leaves the target as it was, byte for byte; the caller
// tells the person.
//
// The debug log appends instead and has a road of its own (debuglog.cpp).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace corva {

struct SaveOptions {
    // The mode of a file that did not exist (before the umask). A replaced file keeps the
    // mode it had.
    mode_t newFileMode = 0666;
    // Never replace: the file is put in place only when none stands there yet (a key that
    // another process may be making at the same moment). EEXIST when one does.
    bool createOnly = false;
    // Also apply `newFileMode` to a file that is replaced (a private file stays private).
    bool forceMode = false;
};

// Saves `bytes` as the file `path`. A `path` that is a symbolic link (a file kept elsewhere
// and linked in) stays one: the file it leads to is written, the new file made beside that
// one. A file that must never be replaced (createOnly) is made only where no link stands. 0 on success, else the errno of the step that failed,
// with `error` (when given) saying which step and why, naming the file.
int SaveFileWhole(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                  const SaveOptions& options = {});

// Takes an exclusive lock (flock) on the open file `fd`, waiting as long as another holds it
// and trying again after a signal; false when it cannot be had.
bool LockExclusive(int fd);

// An exclusive lock on the file "<path>.save-lock" beside `path`, held while the object lives
// (not "<path>.lock", which Qt's own settings writer takes with a lock of another kind):
// the read-again-and-rewrite of a file that several copies of a program save is done under
// it. A lock file that cannot be made (a read-only folder) leaves the object unlocked; the
// save that follows fails and tells for itself. A process that dies drops its lock.
class SaveLock {
public:
    explicit SaveLock(const std::string& path);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool Locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace corva
