/*
 * Takes an exclusive flock on a file beside the database and keeps its descriptor open for as long
 * as the lock is held. The holder's note is the file's content, which other processes can read
 * without the lock.
 */
#include "DatabaseLock.h"

#include "AppDatabaseLocation.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString DatabaseLock::defaultPath()
{
    return AppDatabaseLocation::databasePath() + u".lock"_s;
}

DatabaseLock::DatabaseLock(const QString &path)
    : m_path(path)
{
}

DatabaseLock::~DatabaseLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DatabaseLock::Result DatabaseLock::tryLock(const QString &note)
{
    if (m_fd >= 0)
        return Result::acquired;
    // Opened without O_TRUNC, because a failed attempt must not wipe the note of the current
    // holder.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close(), which may overwrite errno.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::heldElsewhere : Result::unavailable;
    }
    m_fd = fd;
    const QByteArray bytes = note.toUtf8();
    // Emptied first, so that a shorter note leaves no tail of a longer one.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) < 0) {
        // Without the note a later launch cannot reach this one; the lock itself still holds.
    }
    return Result::acquired;
}

QString DatabaseLock::holderNote() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096));
}
