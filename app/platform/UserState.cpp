/*
 * Finds per-user and document folders, and stores, reads and checks the main window's geometry as
 * four text lines. Where the geometry file lives depends on whether the working folder is
 * temporary. readWindowGeometry rejects damaged or implausible content, and placeWindow falls back
 * to a centred default when the stored rectangle is mostly off-screen.
 */
#include "app/platform/UserState.h"

#include "app/SiteFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <limits>

namespace {
constexpr int MinWidth = 320;
constexpr int MinHeight = 240;
} // namespace

QString userStateFolder()
{
#ifdef Q_OS_WIN
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Korvel");
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, so the folder never depends on the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    QString folder = base + QStringLiteral("/korvel");
#endif
    // mkpath also succeeds when the folder already exists; an empty result tells callers there is
    // nowhere to keep state.
    if (!QDir().mkpath(folder))
        return QString();
    return folder;
}

QString documentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return docs;
    return QDir::homePath();
}

QString mainWindowGeometryFile(bool temporaryWorkingFolder)
{
    // A working folder that goes at the end (the standalone package's) keeps nothing:
    // then the per-user state folder holds it.
    const QString folder = temporaryWorkingFolder ? userStateFolder() : QDir::currentPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/mainform.dat");
}

std::optional<QRect> readWindowGeometry(const QString &path)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 256 bytes are read, which is enough for four numbers; trimming removes the CR of the
    // CR LF line ends that writeWindowGeometry writes.
    const QList<QByteArray> lines = f.read(256).split('\n');
    int v[4];
    for (int i = 0; i < 4; ++i) {
        if (i >= lines.size())
            return std::nullopt;
        bool ok = false;
        v[i] = lines[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Width and height must lie between the 320 by 240 minimum and 100000, so a zeroed or
    // corrupted file cannot produce a tiny or huge window.
    if (v[2] < MinWidth || v[3] < MinHeight || v[2] > 100000 || v[3] > 100000)
        return std::nullopt;
    // The right and bottom edges must be coordinates too.
    if (qint64(v[0]) + v[2] - 1 > std::numeric_limits<int>::max()
        || qint64(v[1]) + v[3] - 1 > std::numeric_limits<int>::max())
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

bool writeWindowGeometry(const QString &path, const QRect &g)
{
    // QSaveFile writes through a symbolic link: one that leads out of the folder is left
    // alone rather than followed.
    if (path.isEmpty() || !sitefile::staysInside(path, QFileInfo(path).absolutePath()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).toLatin1());
    return f.commit();
}

QRect defaultWindowGeometry(const QRect &available)
{
    // An available area of 1920 by 1040 gives 1536 by 832, centred on that area.
    const QSize size(available.width() * 4 / 5, available.height() * 4 / 5);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    return r;
}

QRect placeWindow(const std::optional<QRect> &stored, const QRect &available)
{
    if (stored && storedPlaceUsable(*stored, {available}))
        return *stored;
    return defaultWindowGeometry(available);
}

bool storedPlaceUsable(const QRect &stored, const QList<QRect> &screens)
{
    if (!stored.isValid())
        return false;
    const qint64 whole = qint64(stored.width()) * stored.height();
    for (const QRect &available : screens) {
        const QRect on = stored.intersected(available);
        // Products are compared in 64 bits: a 1000 by 800 window needs at least 200000 of its
        // pixels on one screen.
        if (!on.isEmpty() && qint64(on.width()) * on.height() * 4 >= whole)
            return true;
    }
    return false;
}
