// Instance guard on an flock()ed file in a machine-wide directory.
#include "tesk/frame/instance.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QString name = mutexName.mid(mutexName.lastIndexOf(QLatin1Char('\\')) + 1);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_path = QDir(LockDirectory()).filePath(name);
    const QByteArray path = QFile::encodeName(m_path);

    // Open an existing file first: in a sticky shared directory a file made by another
    // user may be opened but not re-created. A new file is made readable by everyone,
    // since any user's copy of the program must be able to lock it.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::fchmod(fd, 0644);
    }
    if (fd < 0) {
        m_error = errno;
        return kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            return kHeldElsewhere;
        m_error = e;
        return kFailed;
    }
    m_fd = fd;
    return kAcquired;
}

void CInstanceGuard::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
