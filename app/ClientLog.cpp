#include "app/ClientLog.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {
ClientLog *g_instance = nullptr;

// The long time format of the locale without its time-zone part ("HH:mm:ss t" becomes
// "HH:mm:ss"): the log shows the wall-clock time as the operator reads it. Quoted
// literal text of the format is kept as it is.
QString localeTimeFormat(const QLocale &locale)
{
    const QString f = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : f) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.simplified();
}
} // namespace

namespace {
// Scan copy: when the environment variable KORVEL_SCAN_LOG names a file at start-up,
// every line of every level (debug included, secrets already replaced) is appended to it
// as well, whatever the log's own level, so that scripts/secrets-scan.sh sees everything
// a run would log at the debug level. What the log itself writes does not change.
const QString &scanCopyPath()
{
    static const QString path = qEnvironmentVariable("KORVEL_SCAN_LOG");
    return path;
}
} // namespace

ClientLog::ClientLog()
{
    const QLocale locale = QLocale::system();
    m_dateFormat = locale.dateFormat(QLocale::ShortFormat);
    m_timeFormat = localeTimeFormat(locale);
    // With a scan copy every level counts as enabled, so that callers build their debug
    // lines; without a watcher they reach only the copy.
    if (!scanCopyPath().isEmpty())
        m_watchLevel = Debug;
}

void ClientLog::setFormats(const QString &dateFormat, const QString &timeFormat)
{
    m_dateFormat = dateFormat;
    m_timeFormat = timeFormat;
}

void ClientLog::addSecret(const QString &secret)
{
    if (secret.size() < MinSecretLength || m_secrets.contains(secret))
        return;
    // Longer secrets first, so that a secret containing another is replaced whole.
    auto it = std::find_if(m_secrets.begin(), m_secrets.end(), [&](const QString &s) { return s.size() < secret.size(); });
    m_secrets.insert(it, secret);
}

QString ClientLog::scrub(const QString &text) const
{
    if (m_secrets.isEmpty())
        return text;
    QString out = text;
    for (const QString &s : m_secrets)
        out.replace(s, QStringLiteral("****"));
    return out;
}

bool ClientLog::writeLine(const QString &text)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = now.toString(m_dateFormat) + QLatin1Char(' ') + now.toString(m_timeFormat)
                         + QLatin1Char(' ') + text + QStringLiteral("\r\n");
    return appendLine(line.toUtf8());
}

bool ClientLog::appendLine(const QByteArray &line)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = file.write(line) == line.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

void ClientLog::log(int level, const QString &text)
{
    const QString &scanCopy = scanCopyPath();
    if (m_level < level && m_watchLevel < level && scanCopy.isEmpty())
        return;
    if (m_path.isEmpty())
        m_path = QStringLiteral("ClientLog.txt");
    try {
        const QString clean = scrub(text);
        if (!scanCopy.isEmpty()) {
            QFile copy(scanCopy);
            if (copy.open(QIODevice::WriteOnly | QIODevice::Append))
                copy.write(QStringLiteral("%1 %2\n").arg(level).arg(clean).toUtf8());
        }
        if (m_watcher && m_watchLevel >= level)
            m_watcher->logLine(level, clean);
        if (m_level < level)
            return;
        if (writeLine(clean))
            return;
        writeLine(QStringLiteral("EXCEPT #0077"));
    } catch (...) {
        // The log never raises.
    }
}

ClientLog *ClientLog::instance() { return g_instance; }
void ClientLog::setInstance(ClientLog *log) { g_instance = log; }

void klog(int level, const QString &text)
{
    if (g_instance)
        g_instance->log(level, text);
}

QString ClientLog::maskedAddress(const QString &address)
{
    static const QRegularExpression pw(QStringLiteral("([?&]pw=)[^&]*"), QRegularExpression::CaseInsensitiveOption);
    QString s = address;
    return s.replace(pw, QStringLiteral("\\1****"));
}
