#pragma once

#include <QString>
#include <QStringList>

// The client log: one plain-text file, one line per call, opened, appended and closed
// each time so the file is complete at every moment and can be read while the client
// runs. Lines are "date time text" with the regional short date and long time formats
// fixed at start-up.
//
// Levels: 0 critical, 1 standard, 2 debug. A line is written when the configured level
// is at least the line's level. Until the configuration is read the level is 0.
//
// Credentials never reach the file: callers pass them through masked(), and every
// secret registered with addSecret() (passwords, PINs) is replaced by "****" in any
// line before it is written, whatever the caller wrote. Secrets shorter than four
// characters (a one-digit PIN) are not replaced: every number in the log would be
// mangled; for them masked() at the call site is the only protection.
//
// The file is UTF-8 with CR LF line ends. When the path is empty at the time of
// writing, "ClientLog.txt" (in the current directory) is used and kept.
//
// A watcher (the debug window) sees every line up to its own level as it is logged,
// secrets already replaced, whatever the file's level; lines above the file's level
// go only to the watcher.
class ClientLogWatcher
{
public:
    virtual ~ClientLogWatcher() = default;
    virtual void logLine(int level, const QString &text) = 0;
};

class ClientLog
{
public:
    enum Level { Critical = 0, Standard = 1, Debug = 2 };
    static constexpr int MinSecretLength = 4;

    ClientLog();
    virtual ~ClientLog() = default;

    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }
    void setLevel(int level) { m_level = level; }
    int level() const { return m_level; }
    bool enabled(int level) const { return m_level >= level || m_watchLevel >= level; }
    // nullptr (or level -1) removes the watcher.
    void setWatcher(ClientLogWatcher *watcher, int level)
    {
        m_watcher = watcher;
        m_watchLevel = watcher ? level : -1;
    }

    // Writes one line; never raises. On failure writes "EXCEPT #0077" once by the same
    // procedure and otherwise gives up silently.
    void log(int level, const QString &text);
    // The text as it would be written (registered secrets replaced).
    QString scrub(const QString &text) const;

    void addSecret(const QString &secret);
    void clearSecrets() { m_secrets.clear(); }
    static QString masked(const QString &secret) { return secret.isEmpty() ? QString() : QStringLiteral("****"); }
    // A web address with the value of its "pw" query parameter replaced by "****".
    static QString maskedAddress(const QString &address);

    // The date and time formats chosen from the locale at start-up (Qt format strings).
    QString dateFormat() const { return m_dateFormat; }
    QString timeFormat() const { return m_timeFormat; }
    void setFormats(const QString &dateFormat, const QString &timeFormat);

    // The process-wide log that the uncaught-exception handler and free functions use.
    static ClientLog *instance();
    static void setInstance(ClientLog *log);

protected:
    // Appends one complete line (with its line end) to the file: create if missing, open
    // for appending, write, close. Returns false when any step fails.
    virtual bool appendLine(const QByteArray &line);

private:
    bool writeLine(const QString &text);

    QString m_path = QStringLiteral("client.log");
    int m_level = 0;
    QString m_dateFormat;
    QString m_timeFormat;
    QStringList m_secrets;
    ClientLogWatcher *m_watcher = nullptr;
    int m_watchLevel = -1;
};

// Convenience for code that has no context at hand (exception handler, platform layer).
void klog(int level, const QString &text);
