#pragma once

// Scratch files for the targets of readers that only take a file: one private folder
// per process (in memory under /dev/shm where there is one), each input written over
// the same file.

#include "app/ClientLog.h"
#include "fuzz/support/FuzzClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzclient {

inline QString scratchTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    return base + QStringLiteral("/korvel-fuzz-XXXXXX");
}

// Removed when the process ends.
inline QTemporaryDir &scratchFolder()
{
    static QTemporaryDir dir(scratchTemplate());
    if (!dir.isValid())
        std::abort();
    return dir;
}

// Writes the input to `name` inside the scratch folder (sub-folders created) and
// returns its absolute path.
inline QString writeScratch(const QString &name, const uint8_t *data, size_t size)
{
    ensureApplication();
    const QString path = scratchFolder().filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// A log that writes nothing.
inline ClientLog &quietLog()
{
    static ClientLog &log = *[] {
        auto *l = new ClientLog;
        l->setPath(QStringLiteral("/dev/null"));
        l->setLevel(-1);
        return l;
    }();
    return log;
}

} // namespace fuzzclient
