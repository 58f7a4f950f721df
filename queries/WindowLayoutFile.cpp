/*
 * Stores a window rectangle as four CRLF-terminated decimal lines (top, left, width, height).
 * read() records the outcome in a status value and rewrites a damaged file with the fallback
 * rectangle. Both read() and write() first check with sitefile::staysInside that the path stays
 * inside its own folder, and log any failure with the tag that matches its kind.
 */
#include "queries/WindowLayoutFile.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <limits>
#include <stdexcept>

WindowLayoutFile::Tags WindowLayoutFile::queryFormTags()
{
    return {QStringLiteral("EXCEPT #s01q "), QStringLiteral("EXCEPT #s02q "), QStringLiteral("EXCEPT #s03q ")};
}

WindowLayoutFile::WindowLayoutFile(QString path, Tags tags, ClientLog &log)
    : m_path(std::move(path)), m_tags(std::move(tags)), m_log(log)
{
}

QByteArray WindowLayoutFile::format(const QRect &g)
{
    // Top comes before left. Example: QRect(10, 20, 300, 200) is written as
    // "20\r\n10\r\n300\r\n200\r\n".
    return QByteArray::number(g.top()) + "\r\n" + QByteArray::number(g.left()) + "\r\n" + QByteArray::number(g.width())
        + "\r\n" + QByteArray::number(g.height()) + "\r\n";
}

QRect WindowLayoutFile::parse(const QByteArray &content)
{
    // Splitting on '\n' and trimming each line accepts both CRLF and LF. Missing lines become
    // empty and fail toInt, so fewer than four lines counts as damaged.
    QList<QByteArray> lines = content.split('\n');
    int values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // Only the first 40 bytes of a bad line are quoted in the error.
        const QByteArray line = i < lines.size() ? lines[i].trimmed() : QByteArray();
        bool ok = false;
        values[i] = line.toInt(&ok);
        if (!ok)
            throw std::invalid_argument("'" + line.left(40).toStdString() + "' is not a valid integer value");
    }
    if (values[2] < 1 || values[3] < 1)
        throw std::invalid_argument("window size " + std::to_string(values[2]) + "x" + std::to_string(values[3])
                                    + " is not valid");
    // The right and bottom edges must be coordinates too.
    if (qint64(values[1]) + values[2] - 1 > std::numeric_limits<int>::max()
        || qint64(values[0]) + values[3] - 1 > std::numeric_limits<int>::max())
        throw std::invalid_argument("window rectangle beyond the screen coordinates");
    // values[1] is the left edge and values[0] is the top, matching the order in format().
    return QRect(values[1], values[0], values[2], values[3]);
}

std::optional<QRect> WindowLayoutFile::read(const QRect &fallback)
{
    // The path is checked against its own absolute folder before anything is opened.
    if (!sitefile::staysInside(m_path, QFileInfo(m_path).absolutePath())) {
        m_status = Status::Failed;
        m_log.log(ClientLog::Critical, m_tags.other + QStringLiteral("leads out of its folder: ") + m_path);
        return std::nullopt;
    }
    QFile file(m_path);
    // Opening a missing file write-only creates it empty, so the next start reads it as Empty. The
    // status becomes Failed only if the file cannot be created.
    if (!file.exists()) {
        m_status = Status::Missing;
        if (!file.open(QIODevice::WriteOnly)) {
            m_status = Status::Failed;
            m_log.log(ClientLog::Critical, m_tags.other + file.errorString());
        }
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_status = Status::Failed;
        m_log.log(ClientLog::Critical, m_tags.other + file.errorString());
        return std::nullopt;
    }
    // At most 4096 bytes are read, which is far more than four integer lines need.
    const QByteArray content = file.read(4096);
    file.close();
    // A blank or whitespace-only file is a normal case: it gives no layout and logs nothing.
    if (content.trimmed().isEmpty()) {
        m_status = Status::Empty;
        return std::nullopt;
    }
    try {
        const QRect g = parse(content);
        m_status = Status::Ok;
        return g;
    } catch (const std::exception &e) {
        m_status = Status::Damaged;
        m_log.log(ClientLog::Critical, m_tags.badNumber + QString::fromUtf8(e.what()));
        // The repair uses the caller's fallback rectangle. If this write fails, the failure is
        // logged with the write tag and the status stays Damaged.
        write(fallback);
        return std::nullopt;
    }
}

bool WindowLayoutFile::write(const QRect &geometry)
{
    if (!sitefile::staysInside(m_path, QFileInfo(m_path).absolutePath())) {
        m_log.log(ClientLog::Critical, m_tags.write + QStringLiteral("leads out of its folder: ") + m_path);
        return false;
    }
    QFile file(m_path);
    // Truncate keeps an older, longer content from surviving past the new four lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_log.log(ClientLog::Critical, m_tags.write + file.errorString());
        return false;
    }
    const QByteArray bytes = format(geometry);
    // A short write or a failed flush both count as failures.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        m_log.log(ClientLog::Critical, m_tags.write + file.errorString());
        return false;
    }
    return true;
}
