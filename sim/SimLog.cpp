/*
 * Writes log lines. Every line, whatever its level, is first appended to a copy file when the
 * environment names one. Then lines above the set level are dropped, kept if asked, and handed to
 * a sink or written to stderr with the time. Helpers render message bytes as log text.
 */
#include "sim/SimLog.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

const QString &SimLog::scanCopyPath()
{
    // Read once on first use; the copy file is reopened for each line.
    static const QString path = qEnvironmentVariable("KORVEL_SCAN_SIM_LOG");
    return path;
}

void SimLog::log(int level, const QString &text)
{
    const QString &scanCopy = scanCopyPath();
    if (!scanCopy.isEmpty()) {
        QFile copy(scanCopy);
        if (copy.open(QIODevice::WriteOnly | QIODevice::Append))
            copy.write(QStringLiteral("%1 %2\n").arg(level).arg(text).toUtf8());
    }
    if (m_level < level)
        return;
    if (m_keep)
        m_lines << text;
    if (m_sink) {
        m_sink(level, text);
        return;
    }
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + text + u'\n';
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString SimLog::typeText(const QByteArray &message, int count)
{
    QString s;
    for (int i = 0; i < message.size() && i < count; ++i) {
        const uint8_t b = uint8_t(message[i]);
        // Space and control bytes show as their number, e.g. "z" and a zero byte give "z[0]".
        if (b > 32 && b < 127)
            s += QChar(b);
        else
            s += QStringLiteral("[%1]").arg(b);
    }
    return s;
}

QString SimLog::hex(const QByteArray &bytes, int max)
{
    QString s = QString::fromLatin1(bytes.left(max).toHex(' ')).toUpper();
    if (bytes.size() > max)
        s += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return s;
}
