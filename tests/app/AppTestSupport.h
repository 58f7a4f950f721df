#pragma once

#include "app/ClientLog.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace apptest {

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A log writing into a file with fixed, blank-free date and time formats.
inline void setUpLog(ClientLog &log, const QString &path, int level = 2)
{
    log.setPath(path);
    log.setLevel(level);
    log.setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
}

// The texts of a log file written with setUpLog's formats (date and time dropped).
inline QStringList logTexts(const QString &path)
{
    QStringList out;
    const QString all = QString::fromUtf8(readBytes(path));
    for (const QString &line : all.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << line.section(QLatin1Char(' '), 2);
    return out;
}

// Changes the current directory for the lifetime of the object.
class CurrentDir
{
public:
    explicit CurrentDir(const QString &dir) : m_saved(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDir() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

} // namespace apptest
