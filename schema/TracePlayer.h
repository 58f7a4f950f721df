#pragma once

#include "schema/MoviePlayer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <deque>
#include <memory>

class ClientLog;
class QFile;
class QLocalServer;
class QLocalSocket;
class QTimer;

// The headless movie player. It plays no movie: it records every operation the client
// asks of the player, and delivers movie commands as if a movie had sent them. Site
// engineers use it to run a client without a browser engine, our end-to-end tests to
// watch and drive the client. The formats below are a fixed interface; docs/trace-player.md
// describes them for people outside the code.
//
// Trace (in memory and, after openTrace(), in a file)
//   One line per operation, fields separated by one TAB, UTF-8 without BOM, lines ended
//   by "\n", each line written and flushed at once:
//     Movie      <TAB> path                 the Movie property was written
//     BGColor    <TAB> #RRGGBB              the BGColor property was written (as given)
//     LoadMovie  <TAB> layer <TAB> address  loadMovie
//     SetVariable<TAB> path <TAB> value     setVariable
//     TCallFrame <TAB> level <TAB> frame    tCallFrame (frame in decimal)
//     Recreate                              recreate
//     FSCommand  <TAB> command <TAB> args   a movie command delivered to the client
//                                           (replayed or injected), written just before
//                                           fsCommand is emitted
//   Reads (getVariable, movie) are not recorded: they change nothing.
//   Inside a field a backslash is written "\\", a TAB "\t", a line feed "\n" and a
//   carriage return "\r"; every other character stands for itself.
//   The file is created afresh (truncated) by openTrace(), i.e. once per program run:
//   create one player per run and use recreate() for every schema load.
//   In memory the most recent recordLimit() operations are kept (default 100000), so a
//   long run cannot grow without bound; the file keeps everything.
//
// Movie commands ("<movie>.cmds" files and the control channel)
//   One command per line: "command<TAB>args"; everything after the first TAB (further
//   TABs included) is args, blanks around the command are dropped. A line without a TAB
//   (written by hand) is the command up to the first run of blanks (spaces) and, as
//   args, the rest without its leading and trailing blanks: "senddata _level0.u.8".
//   A line with only a name is that command with empty args. A command the client does
//   not know is logged once per name, with the file and line.
//   Both fields use the escapes of the trace ("\\", "\t", "\n", "\r"); a backslash before
//   any other character is kept as it is, so "C:\Data" stays "C:\Data". A trailing "\r"
//   (CRLF files) is dropped, a UTF-8 BOM at the start of a file is ignored. Blank lines
//   (only blanks) and lines whose first character is '#' are ignored.
//
// Replay
//   setMovie(path) and loadMovie(layer, path) with a local path (or a file: URL) read the
//   text file path + ".cmds" beside the movie, if there is one, and queue its commands.
//   Web addresses (http:, https:, ftp:, ...) have no command file (logged at debug level).
//   Queued commands are delivered asynchronously, in order, one per turn of the event
//   loop, always after the call that loaded the movie has returned, as a real player's
//   movie would send them while it runs. setMovie additionally emits readyStateChange(4)
//   ("complete") before the movie's first command (not recorded).
//   Loading a new movie into level 0 (setMovie, loadMovie with layer 0) or recreate()
//   drops the replayed commands not yet delivered: their movie is gone. Loading into
//   another layer adds its commands behind those already queued. Injected commands are
//   never dropped.
//
// Control channel (listen(name))
//   A QLocalServer, accessible to the same user only; a stale socket of the name is
//   replaced, a live one is not. Any number of clients may connect
//   and write command lines (format above); each complete line is queued behind the
//   commands already waiting and delivered like a replayed one. A last line without a
//   line end is taken when the client disconnects. Lines longer than 1 MiB close the
//   connection (logged). Nothing is written back.
//
// Variables
//   getVariable(path) gives the last value set for the path since the last recreate(),
//   "" otherwise. recreate() forgets every variable and the movie (as a new player
//   control would): no variable survives a schema load.
class TracePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit TracePlayer(QObject *parent = nullptr);
    ~TracePlayer() override;

    // Where log lines go; without one the process-wide client log is used.
    void setLog(ClientLog *log) { m_log = log; }

    // Creates (truncates) the trace file. On failure logs, keeps recording in memory
    // only and returns false. An empty path closes the file.
    bool openTrace(const QString &path);
    QString tracePath() const { return m_tracePath; }

    // Starts the control channel under a local server name. A stale socket of that name
    // left by a crashed run is replaced; a live one (another client) is left alone.
    // Logs and returns false on failure.
    bool listen(const QString &serverName);
    // The full name (socket path) clients connect to; empty when not listening.
    QString controlServerName() const;

    // MoviePlayer
    void setMovie(const QString &pathOrAddress) override;
    QString movie() const override { return m_movie; }
    void setBGColor(const QString &color) override;
    void loadMovie(int layer, const QString &address) override;
    void setVariable(const QString &path, const QString &value) override;
    QString getVariable(const QString &path) override;
    void tCallFrame(const QString &level, int frame) override;
    void recreate() override;

    QString bgColor() const { return m_bgColor; }

    // Queues a movie command as if the movie had sent it (what the control channel does).
    void injectCommand(const QString &command, const QString &args);
    // Commands (and ready notifications) queued but not yet delivered.
    int pendingCount() const { return int(m_queue.size()); }

    // The recorded operations, oldest first: unescaped fields, and as trace lines
    // (escaped, without line end).
    QList<QStringList> operations() const;
    QStringList traceLines() const;
    void clearRecord() { m_record.clear(); }
    int recordLimit() const { return m_recordLimit; }
    void setRecordLimit(int limit);

    // The trace line format.
    static QString escapeField(const QString &field);
    static QString unescapeField(const QString &field);
    static QString formatLine(const QStringList &fields);
    // Parses one command line; false for a blank or comment line.
    static bool parseCommandLine(QString line, QString *command, QString *args);
    // The command file of a movie: path + ".cmds"; empty for web addresses and "".
    static QString commandsFileFor(const QString &movie);

private:
    enum class Origin { Replay, Injected };
    struct Pending
    {
        Origin origin;
        bool ready;       // a readyStateChange(4) rather than a command
        QString command;
        QString args;
    };

    void record(const QStringList &fields);
    void log(int level, const QString &text) const;
    void dropReplayed();
    void queueCommandsOf(const QString &movie);
    void schedule();
    void deliverNext();
    void acceptConnections();
    void readClient(QLocalSocket *socket, bool final);
    void takeControlLine(const QByteArray &line);
    // Logs a command name the client does not act on, once per name and player.
    void noteUnknown(const QString &command, const QString &where);

    ClientLog *m_log = nullptr;
    QString m_movie;
    QString m_bgColor;
    QHash<QString, QString> m_variables;

    std::deque<QStringList> m_record;
    int m_recordLimit = 100000;

    QString m_tracePath;
    std::unique_ptr<QFile> m_trace;
    bool m_traceFailed = false;

    std::deque<Pending> m_queue;
    QTimer *m_deliveryTimer = nullptr;

    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    QSet<QString> m_unknownCommands;
};
