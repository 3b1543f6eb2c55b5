// Single-instance guard: an exclusive lock on a file named after the program's
// named mutex, held for the program's life and dropped by the system when the
// process ends.
#pragma once

#include <QString>

class CInstanceGuard {
public:
    enum Result {
        kAcquired = 0,      // this process now holds the guard
        kHeldElsewhere = 1, // another copy holds it: end silently
        kFailed = 2,        // neither opened nor created: Error() holds errno
    };

    // The mode of every lock file: each user's copy may open it for reading, which is all
    // an exclusive flock() needs; only its maker may change it.
    static constexpr unsigned kLockFileMode = 0644;

    CInstanceGuard() = default;
    ~CInstanceGuard(); // releases the guard
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

    // Takes the guard named mutexName and locks it exclusively without waiting. A guard
    // already held by this object is released first.
    //   "Global\NAME": one guard for the whole machine, the file NAME in LockDirectory(),
    //                  shared by the copies of every user;
    //   "Local\NAME" or "NAME": one guard per log-on session, the file NAME in the user's
    //                  runtime folder ($XDG_RUNTIME_DIR).
    // NAME must be a plain file name (letters, digits, '.', '_', '-'; no leading '.'). The
    // lock file is opened without following a symbolic link and without waiting on a FIFO
    // or device, and is only ever created new, inside its folder, with kLockFileMode.
    // kFailed, with Error():
    //   EINVAL  NAME is not a plain file name;
    //   ENOENT  the folder is missing (for a session guard: $XDG_RUNTIME_DIR unset);
    //   EPERM   the folder is one another user could rearrange (not owned by root or by
    //           this user; writable by others without the sticky bit; a runtime folder
    //           not this user's own with mode 0700), or the file is not a lock file as the
    //           copies make it (not a regular file, more than one link, a mode other than
    //           kLockFileMode unless it is this user's own file with no more rights);
    //   ELOOP   the file is a symbolic link;
    //   other   open() or flock() failed (EACCES: another user's file it cannot open).
    Result Acquire(const QString& mutexName);
    // Releases the guard; harmless when none is held.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // errno of the last kFailed result, else 0.
    int Error() const { return m_error; }
    // Full path of the lock file of the last Acquire (empty when NAME was refused).
    QString Path() const { return m_path; }

    // The machine-wide directory of the lock files: $TESK_LOCK_DIR when set and not
    // empty (tests, packagers), else /run/lock when it is a writable directory, else /tmp.
    static QString LockDirectory();

private:
    int m_fd = -1;
    int m_error = 0;
    QString m_path;
};
