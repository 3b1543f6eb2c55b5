// Instance guard on an flock()ed file, in a machine-wide folder every user shares or in the
// user's own runtime folder. Another user may leave anything under the lock file's name in a
// shared folder; the guard opens only what a copy of the program would have made there.
#include "tesk/frame/instance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never through a symbolic link, never waiting for a FIFO's writer, never a controlling
// terminal; read-only is enough for flock().
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A descriptor closed when it goes out of scope, unless taken.
class CDescriptor {
public:
    CDescriptor() = default;
    ~CDescriptor() { Reset(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int get() const { return m_fd; }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int Take() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

enum class Scope { kMachine, kSession };

bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '.' || u == '_' || u == '-'))
            return false;
    }
    return true;
}

// Opens the folder of the lock files into *folder; 0 or an errno. Nobody but root and this
// user may be able to rearrange its entries: a shared folder must be sticky (as /run/lock and
// /tmp are), so that another user can neither remove nor rename a lock file made by us.
int OpenFolder(const QString& path, Scope scope, CDescriptor* folder) {
    folder->Reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(folder->get(), &st) != 0)
        return errno;
    const uid_t me = ::geteuid();
    if (scope == Scope::kSession)
        return st.st_uid == me && (st.st_mode & 07777) == 0700 ? 0 : EPERM;
    if (st.st_uid != 0 && st.st_uid != me)
        return EPERM;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return EPERM;
    return 0;
}

// Opens the lock file name in folder, creating it when there is none; 0 or an errno.
int OpenLockFile(int folder, const char* name, CDescriptor* file) {
    // Bounded: a name that keeps appearing and vanishing is someone else's doing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        file->Reset(::openat(folder, name, kOpenFlags));
        if (file->get() >= 0)
            return 0;
        if (errno != ENOENT)
            return errno;
        // O_EXCL creates a new file or nothing: a name made meanwhile, a dangling link
        // included, is not opened here but on the next round.
        file->Reset(
            ::openat(folder, name, kOpenFlags | O_CREAT | O_EXCL, CInstanceGuard::kLockFileMode));
        if (file->get() >= 0) {
            // The mode must not depend on the umask: every user's copy must open the file.
            if (::fchmod(file->get(), CInstanceGuard::kLockFileMode) == 0)
                return 0;
            const int e = errno;
            file->Reset();
            ::unlinkat(folder, name, 0);
            return e;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EAGAIN;
}

// 0 when the open file is a lock file as the copies of the program make it, else EPERM: a
// FIFO, device or directory, a hard link to some other file, or a file with other rights
// (another user's private file, which that user's copies could not even share).
int CheckLockFile(int file) {
    struct stat st {};
    if (::fstat(file, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return EPERM;
    const mode_t mode = st.st_mode & 07777;
    if (mode == CInstanceGuard::kLockFileMode)
        return 0;
    // A copy of this user's has just made it and not yet set its mode (a strict umask).
    if (st.st_uid == ::geteuid() &&
        (mode & ~static_cast<mode_t>(CInstanceGuard::kLockFileMode)) == 0)
        return 0;
    return EPERM;
}

} // namespace

CInstanceGuard::~CInstanceGuard() {
    Release();
}

QString CInstanceGuard::LockDirectory() {
    const QByteArray env = qgetenv("TESK_LOCK_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    if (::access("/run/lock", W_OK | X_OK) == 0)
        return QStringLiteral("/run/lock");
    return QStringLiteral("/tmp");
}

CInstanceGuard::Result CInstanceGuard::Acquire(const QString& mutexName) {
    Release();
    m_error = 0;
    m_path.clear();
    auto fail = [this](int error) {
        m_error = error;
        return kFailed;
    };

    const qsizetype cut = mutexName.lastIndexOf(QLatin1Char('\\'));
    const QString prefix = cut < 0 ? QString() : mutexName.left(cut);
    const QString name = mutexName.mid(cut + 1);
    Scope scope = Scope::kSession;
    if (prefix == QLatin1String("Global"))
        scope = Scope::kMachine;
    else if (!prefix.isEmpty() && prefix != QLatin1String("Local"))
        return fail(EINVAL);
    if (!IsPlainName(name))
        return fail(EINVAL);

    QString folderPath;
    if (scope == Scope::kMachine) {
        folderPath = LockDirectory();
    } else {
        folderPath = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (!folderPath.startsWith(QLatin1Char('/')))
            return fail(ENOENT); // unset, or not a usable path
    }
    m_path = QDir(folderPath).filePath(name);

    CDescriptor folder;
    if (const int e = OpenFolder(folderPath, scope, &folder))
        return fail(e);
    CDescriptor file;
    if (const int e = OpenLockFile(folder.get(), QFile::encodeName(name).constData(), &file))
        return fail(e);
    if (const int e = CheckLockFile(file.get()))
        return fail(e);
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return kHeldElsewhere;
        return fail(errno);
    }
    m_fd = file.Take();
    return kAcquired;
}

void CInstanceGuard::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
