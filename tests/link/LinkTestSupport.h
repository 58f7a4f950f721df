#pragma once

#include "app/AudioUnit.h"
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/SessionView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>

namespace linktest {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// 0x00, length, payload, 0xFF
inline QByteArray frame(const QByteArray &payload, int endByte = 0xFF)
{
    QByteArray out;
    out.append(char(0));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    out.append(payload);
    out.append(char(endByte));
    return out;
}

struct RecordingSender : PackageSender
{
    QList<QByteArray> sent;
    void sendPackage(const QByteArray &message) override { sent << message; }
    // Returns the messages sent so far and empties the list, so each check sees only what came
    // after the last take.
    QList<QByteArray> take()
    {
        QList<QByteArray> out = sent;
        sent.clear();
        return out;
    }
};

struct RecordingView : SessionView
{
    LoginFormState form;
    int timesShown = 0;   // hidden -> visible transitions
    QString caption;
    QString dispname;
    bool loginButtonLoggedIn = false;
    bool mimicBoardVisible = false;
    int schemaSelectionOpened = 0;

    // Counts only changes from hidden to visible, so repeated updates of an open dialog do not add
    // up.
    void updateLoginDialog(const LoginFormState &f) override
    {
        if (f.visible && !form.visible)
            ++timesShown;
        form = f;
    }
    void setMainCaption(const QString &c) override { caption = c; }
    void setMovieDispatcherName(const QString &n) override { dispname = n; }
    void setLoginButtonState(bool loggedIn) override { loginButtonLoggedIn = loggedIn; }
    void setMimicBoardButtonVisible(bool v) override { mimicBoardVisible = v; }
    void openSchemaSelection() override { ++schemaSelectionOpened; }
};

struct RecordingSound : SoundBackend
{
    QStringList calls;
    // Each call is recorded as its kind and file, and the returned string is empty.
    QString playLooping(const QString &file) override { calls << "loop " + file; return {}; }
    QString playOnce(const QString &file) override { calls << "once " + file; return {}; }
    QString stop() override { calls << "stop"; return {}; }
};

// Points a client log at a temporary file with a fixed line format and reads the texts
// back (without date and time).
class LogCapture
{
public:
    // The log goes to a file inside a temporary directory owned by the capture and removed with
    // it; the date and time formats hold no spaces, so lines() can cut them off.
    explicit LogCapture(ClientLog &log, int level = 2) : m_log(log)
    {
        log.setPath(m_dir.filePath("client.log"));
        log.setLevel(level);
        log.setFormats("yyyy-MM-dd", "HH:mm:ss.zzz");
    }
    QString raw() const
    {
        QFile f(m_log.path());
        // A file that cannot be opened reads as empty text.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    QStringList lines() const
    {
        QStringList out;
        // Lines end with CR LF; section(' ', 2) drops the first two space-separated fields, date
        // and time, and keeps the text.
        for (const QString &line : raw().split("\r\n", Qt::SkipEmptyParts))
            out << line.section(' ', 2);
        return out;
    }
    bool has(const QString &text) const { return lines().contains(text); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : lines())
            n += l.startsWith(prefix);
        return n;
    }

private:
    QTemporaryDir m_dir;
    ClientLog &m_log;
};

inline QByteArray loginAccepted(const QString &group) { return MessageWriter({'L', 'A'}).writeString(group).bytes(); }
inline QByteArray loginRefused() { return bytes({'L', 'F'}); }
// Kind 1 carries a four-byte int, any other kind a two-byte word.
inline QByteArray serverInfo(int kind, qint32 value)
{
    MessageWriter w({'q', 'i'});
    w.writeByte(uint8_t(kind));
    if (kind == 1)
        w.writeInt(value);
    else
        w.writeWord(value);
    return w.bytes();
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Each turn waits at most 20 ms for events, so the deadline is checked at least that often
        // while idle.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Counts emissions of a signal.
struct Counter
{
    int count = 0;
    template<typename Sender, typename Signal>
    Counter(Sender *sender, Signal signal)
    {
        // The lambda holds this, so the count grows on the object that was constructed.
        QObject::connect(sender, signal, [this] { ++count; });
    }
};

} // namespace linktest
