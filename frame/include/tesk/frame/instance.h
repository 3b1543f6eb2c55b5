// Single-instance guard: an exclusive lock on a file named after the program's
// machine-wide mutex, held for the program's life and dropped by the system when
// the process ends.
#pragma once

#include <QString>

class CInstanceGuard {
public:
    enum Result {
        kAcquired = 0,      // this process now holds the guard
        kHeldElsewhere = 1, // another copy holds it: end silently
        kFailed = 2,        // neither opened nor created: Error() holds errno
    };

    CInstanceGuard() = default;
    ~CInstanceGuard(); // releases the guard
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

    // Takes the guard named mutexName ("Global\TESKMGRC-Serial-Mutex"): the part after
    // the last backslash names a file in LockDirectory(), which is locked exclusively
    // without waiting. A guard already held by this object is released first.
    Result Acquire(const QString& mutexName);
    // Releases the guard; harmless when none is held.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // errno of the last kFailed result, else 0.
    int Error() const { return m_error; }
    // Full path of the lock file of the last Acquire.
    QString Path() const { return m_path; }

    // The machine-wide directory of the lock files: $TESK_LOCK_DIR when set and not
    // empty, else /run/lock when it is a writable directory, else /tmp.
    static QString LockDirectory();

private:
    int m_fd = -1;
    int m_error = 0;
    QString m_path;
};
