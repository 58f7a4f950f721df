#pragma once

#include <QRect>
#include <QString>

#include <optional>

class ClientLog;

// The small layout file of a secondary window: four decimal integers, one a line (top,
// left, width, height), in the current directory. Used by the query result windows
// ("queryform.dat").
//
// Reading: a missing file is created empty; an empty file gives no layout. A line that
// is not a whole number (or a width or height below 1) makes the file damaged: the
// failure is logged at the critical level with the read tag and the file is written
// again with the fallback geometry, so the next start reads it cleanly. Other failures
// (the file cannot be created or read) are logged with the other tag. Writing failures
// are logged with the write tag.
class WindowLayoutFile
{
public:
    struct Tags
    {
        QString badNumber;   // "EXCEPT #s01q "
        QString other;       // "EXCEPT #s02q "
        QString write;       // "EXCEPT #s03q "
    };
    static Tags queryFormTags();
    static QString queryFormFile() { return QStringLiteral("queryform.dat"); }

    WindowLayoutFile(QString path, Tags tags, ClientLog &log);

    enum class Status { Ok, Missing, Empty, Damaged, Failed };
    // The stored geometry, or nothing (see status()). fallback is what a damaged file is
    // repaired with.
    std::optional<QRect> read(const QRect &fallback);
    Status status() const { return m_status; }

    bool write(const QRect &geometry);

    // The four lines of a geometry, and the geometry of four lines (for tests and the
    // repair): throws std::invalid_argument naming the offending line.
    static QByteArray format(const QRect &geometry);
    static QRect parse(const QByteArray &content);

private:
    QString m_path;
    Tags m_tags;
    ClientLog &m_log;
    Status m_status = Status::Ok;
};
