/*
 * Resolves a drive letter to a folder below a mount root on Unix, or to the letter's own drive
 * elsewhere. On Unix it checks that the folder is a directory that can be entered; the share and
 * credentials are never used to connect.
 */
#include "app/platform/DriveMapping.h"

#include "app/ClientLog.h"

#include <QFileInfo>

#include <cerrno>

PlatformDriveMapper::PlatformDriveMapper(const QString &mountRoot)
    : m_root(mountRoot.isEmpty() ? QStringLiteral("/mnt") : mountRoot)
{
    // Trailing slashes are cut so that driveRoot adds exactly one: "/mnt/" becomes "/mnt" and then
    // "/mnt/T". A lone "/" is kept.
    while (m_root.size() > 1 && m_root.endsWith(u'/'))
        m_root.chop(1);
}

QString PlatformDriveMapper::driveRoot(QChar letter) const
{
#ifdef Q_OS_UNIX
    return m_root + u'/' + letter;
#else
    return QString(letter) + u':';
#endif
}

int PlatformDriveMapper::mapDrive(QChar letter, const QString &share, const QString &user, const QString &password)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
#ifdef Q_OS_UNIX
    const QFileInfo mount(driveRoot(letter));
    klog(2, QStringLiteral("share %1 expected at %2").arg(share, mount.filePath()));
    if (!mount.exists())
        return ENOENT;
    if (!mount.isDir())
        return ENOTDIR;
    if (!mount.isReadable() || !mount.isExecutable())
        return EACCES;
    return 0;
#else
    Q_UNUSED(letter);
    Q_UNUSED(share);
    return ENOSYS;
#endif
}
