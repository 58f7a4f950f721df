#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Console log of the simulator. Levels: 0 errors, 1 information (connections, logins,
// commands), 2 verbose (one line per message in and out), 3 trace (message bytes).
// A line is written when the configured level is at least the line's level. Lines go
// to standard error with a time stamp, or to a sink set by the embedding program or a
// test. Message bodies are never written at any level: a login carries a password.
class SimLog
{
public:
    enum Level { Error = 0, Info = 1, Verbose = 2, Trace = 3 };
    using Sink = std::function<void(int level, const QString &line)>;

    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }
    bool enabled(int level) const { return m_level >= level || !scanCopyPath().isEmpty(); }
    // Scan copy: when the environment variable KORVEL_SCAN_SIM_LOG names a file at start,
    // every line of every level (trace included) is appended to it as well, whatever the
    // level set, for scripts/secrets-scan.sh. "" when there is none.
    static const QString &scanCopyPath();

    // Replaces standard error as the destination; an empty sink restores it.
    void setSink(Sink sink) { m_sink = std::move(sink); }
    // Keeps every written line in memory as well (tests read them back).
    void setKeepLines(bool keep) { m_keep = keep; }
    const QStringList &lines() const { return m_lines; }
    void clearLines() { m_lines.clear(); }

    void log(int level, const QString &text);
    void error(const QString &text) { log(Error, text); }
    void info(const QString &text) { log(Info, text); }
    void verbose(const QString &text) { log(Verbose, text); }

    // Type bytes of a message for log lines: printable bytes as characters, others as
    // [decimal]; at most `count` bytes.
    static QString typeText(const QByteArray &message, int count = 3);
    // Every byte as two hex digits separated by blanks, cut after `max` bytes.
    static QString hex(const QByteArray &bytes, int max = 64);

private:
    int m_level = Info;
    Sink m_sink;
    bool m_keep = false;
    QStringList m_lines;
};
