/*
 * Stands in for a movie player: every operation the client asks for is appended to a bounded
 * in-memory deque and, once a trace file is open, written to it as one escaped TAB-separated line.
 * Commands are queued as Pending items in m_queue, either replayed from a "<movie>.cmds" file when
 * a movie is loaded or injected from lines read on a local-socket control channel. A zero-interval
 * single-shot timer delivers exactly one queued item per event-loop turn, recording it before
 * emitting the signal. Loading into level 0 or recreate() purges replayed items still waiting,
 * while injected ones stay queued.
 */
#include "schema/TracePlayer.h"

#include "app/ClientLog.h"
#include "app/SiteFile.h"
#include "schema/FlashCommandUnit.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {
// The most bytes an incomplete control line may buffer before its connection is closed.
constexpr qsizetype kMaxControlLine = 1024 * 1024;
const QString kTab = QStringLiteral("\t");

// Only space and TAB count; trimmed() elsewhere would also drop other whitespace.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Drops spaces and TABs at both ends (only those: other characters are the command's).
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}
} // namespace

// Each start() delivers one queued item on a later event-loop turn; deliverNext restarts the timer
// while items remain.
TracePlayer::TracePlayer(QObject *parent) : MoviePlayer(parent), m_deliveryTimer(new QTimer(this))
{
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setInterval(0);
    connect(m_deliveryTimer, &QTimer::timeout, this, &TracePlayer::deliverNext);
}

TracePlayer::~TracePlayer()
{
    if (m_server)
        m_server->close();
}

void TracePlayer::log(int level, const QString &text) const
{
    // Falls back to the process-wide klog when no ClientLog was set.
    if (m_log)
        m_log->log(level, text);
    else
        klog(level, text);
}

// ---- trace format ---------------------------------------------------------------------

QString TracePlayer::escapeField(const QString &field)
{
    // Escapes the backslash as well, so unescapeField can tell "\\t" (a backslash and a t) from
    // "\t" (a TAB).
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString TracePlayer::unescapeField(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        switch (field.at(i + 1).unicode()) {
        case '\\': out += QLatin1Char('\\'); ++i; break;
        case 't': out += QLatin1Char('\t'); ++i; break;
        case 'n': out += QLatin1Char('\n'); ++i; break;
        case 'r': out += QLatin1Char('\r'); ++i; break;
        // The next character is not consumed here, so "C:\Data" keeps its backslash and the D is
        // copied on the next pass.
        default: out += c; // any other backslash stands for itself
        }
    }
    return out;
}

// Escaping first means a TAB inside a field cannot split it; an empty list gives an empty line.
QString TracePlayer::formatLine(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            line += kTab;
        line += escapeField(fields.at(i));
    }
    return line;
}

bool TracePlayer::parseCommandLine(QString line, QString *command, QString *args)
{
    // Taken by value so a CRLF line end can be chopped here.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // A '#' after leading blanks does not make a comment: "  #x" is a command.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        // Command names never hold blanks: blanks around the name are the writer's.
        *command = unescapeField(trimBlanks(QStringView(line).left(tab)));
        *args = unescapeField(line.mid(tab + 1));
        return true;
    }
    // Written by hand without a TAB: the command up to the first run of blanks, the
    // rest (without the blanks around it) is its argument.
    const QString text = trimBlanks(line);
    qsizetype blank = 0;
    while (blank < text.size() && !isBlank(text.at(blank)))
        ++blank;
    *command = unescapeField(text.left(blank));
    *args = unescapeField(trimBlanks(QStringView(text).mid(blank)));
    return true;
}

QString TracePlayer::commandsFileFor(const QString &movie)
{
    if (movie.isEmpty())
        return {};
    // A plain path has an empty scheme and takes the last branch.
    const QUrl url(movie);
    const QString scheme = url.scheme();
    // A one-letter "scheme" is a drive letter ("T:\schemas\map.swf"), not an address.
    if (scheme.size() > 1) {
        if (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            return {};
        return url.toLocalFile() + QStringLiteral(".cmds");
    }
    return movie + QStringLiteral(".cmds");
}

// ---- recording ------------------------------------------------------------------------

bool TracePlayer::openTrace(const QString &path)
{
    // Closes any earlier file first, so a failed open leaves no file at all; the path is kept even
    // then.
    m_trace.reset();
    m_traceFailed = false;
    m_tracePath = path;
    if (path.isEmpty())
        return true;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log(0, QStringLiteral("TracePlayer: cannot create trace file ") + path + QStringLiteral(": ")
                   + file->errorString());
        m_traceFailed = true;
        return false;
    }
    m_trace = std::move(file);
    log(1, QStringLiteral("TracePlayer: trace file ") + path);
    return true;
}

void TracePlayer::record(const QStringList &fields)
{
    // A limit of 0 keeps nothing in memory while the file, if open, still gets every line.
    m_record.push_back(fields);
    while (int(m_record.size()) > m_recordLimit)
        m_record.pop_front();

    if (!m_trace)
        return;
    const QByteArray bytes = (formatLine(fields) + QLatin1Char('\n')).toUtf8();
    // Each line is flushed at once; after any write or flush failure the file is dropped and later
    // records go to memory only.
    if (m_trace->write(bytes) != bytes.size() || !m_trace->flush()) {
        // Logged once; the in-memory record goes on.
        log(0, QStringLiteral("TracePlayer: cannot write trace file ") + m_tracePath + QStringLiteral(": ")
                   + m_trace->errorString());
        m_trace.reset();
        m_traceFailed = true;
    }
}

QList<QStringList> TracePlayer::operations() const
{
    return QList<QStringList>(m_record.begin(), m_record.end());
}

QStringList TracePlayer::traceLines() const
{
    QStringList lines;
    lines.reserve(qsizetype(m_record.size()));
    for (const QStringList &fields : m_record)
        lines.append(formatLine(fields));
    return lines;
}

void TracePlayer::setRecordLimit(int limit)
{
    // Negative limits become 0; the deque is trimmed at once, oldest first.
    m_recordLimit = qMax(0, limit);
    while (int(m_record.size()) > m_recordLimit)
        m_record.pop_front();
}

// ---- player operations ----------------------------------------------------------------

void TracePlayer::setMovie(const QString &pathOrAddress)
{
    // The web gateway's address carries the password: the trace keeps it masked.
    record({QStringLiteral("Movie"), ClientLog::maskedAddress(pathOrAddress)});
    m_movie = pathOrAddress;
    dropReplayed();
    if (pathOrAddress.isEmpty())
        return;
    // The ready item goes in ahead of the file's commands, so readyStateChange(4) comes before
    // them; injected items queued earlier stay in front.
    m_queue.push_back({Origin::Replay, true, {}, {}});
    queueCommandsOf(pathOrAddress);
    schedule();
}

void TracePlayer::setBGColor(const QString &color)
{
    record({QStringLiteral("BGColor"), color});
    m_bgColor = color;
}

void TracePlayer::loadMovie(int layer, const QString &address)
{
    record({QStringLiteral("LoadMovie"), QString::number(layer), ClientLog::maskedAddress(address)});
    // Other layers keep the queue and only append; no ready notification is queued for them.
    if (layer == 0) {
        // Level 0 holds the main movie: replacing it unloads everything.
        m_movie = address;
        dropReplayed();
    }
    queueCommandsOf(address);
    schedule();
}

void TracePlayer::setVariable(const QString &path, const QString &value)
{
    record({QStringLiteral("SetVariable"), path, value});
    // A later set of the same path replaces the value; getVariable gives an empty string for an
    // unknown path.
    m_variables.insert(path, value);
}

QString TracePlayer::getVariable(const QString &path)
{
    return m_variables.value(path);
}

void TracePlayer::tCallFrame(const QString &level, int frame)
{
    // Only recorded: no frame is run.
    record({QStringLiteral("TCallFrame"), level, QString::number(frame)});
}

void TracePlayer::recreate()
{
    // The record itself is not cleared, and injected commands stay queued.
    record({QStringLiteral("Recreate")});
    m_variables.clear();
    m_movie.clear();
    m_bgColor.clear();
    dropReplayed();
}

// ---- movie commands -------------------------------------------------------------------

void TracePlayer::dropReplayed()
{
    // Ready items are queued as Replay, so a pending readyStateChange is dropped too.
    std::erase_if(m_queue, [](const Pending &p) { return p.origin == Origin::Replay; });
}

void TracePlayer::queueCommandsOf(const QString &movie)
{
    const QString cmdsPath = commandsFileFor(movie);
    if (cmdsPath.isEmpty()) {
        // An empty movie is not logged.
        if (!movie.isEmpty())
            log(2, QStringLiteral("TracePlayer: web address, no movie commands: ") + movie);
        return;
    }
    const sitefile::Contents file = sitefile::read(cmdsPath, sitefile::MovieCommandsLimit);
    if (!file.exists) {
        log(2, QStringLiteral("TracePlayer: no movie commands file ") + cmdsPath);
        return;
    }
    // A read problem reported by sitefile comes first; a NUL byte anywhere rejects the whole file.
    const QString problem = !file.ok() ? file.problem
        : file.bytes.contains('\0') ? QStringLiteral("is not a text file") : QString();
    if (!problem.isEmpty()) {
        log(0, QStringLiteral("TracePlayer: movie commands file %1 %2, not replayed").arg(cmdsPath, problem));
        return;
    }
    const QByteArray &bytes = file.bytes;
    QString text = QString::fromUtf8(bytes);
    // The BOM is removed after decoding, so it never becomes part of the first command.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    int count = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString command, args;
        if (!parseCommandLine(lines.at(i), &command, &args))
            continue;
        // Unknown commands are still queued; the line number in the log is 1-based.
        noteUnknown(command, QStringLiteral(" in %1 line %2").arg(cmdsPath).arg(i + 1));
        m_queue.push_back({Origin::Replay, false, command, args});
        ++count;
    }
    log(2, QStringLiteral("TracePlayer: %1 movie commands from ").arg(count) + cmdsPath);
}

void TracePlayer::noteUnknown(const QString &command, const QString &where)
{
    // m_unknownCommands is not cleared by recreate(), so a name is logged once per player.
    if (FlashCommandBridge::isKnownCommand(command) || m_unknownCommands.contains(command))
        return;
    // Once per name: a mistyped command repeated over a long file is one line.
    m_unknownCommands.insert(command);
    log(1, QStringLiteral("TracePlayer: unknown movie command \"%1\"").arg(command) + where);
}

void TracePlayer::injectCommand(const QString &command, const QString &args)
{
    // Queued behind everything waiting, replayed or injected.
    m_queue.push_back({Origin::Injected, false, command, args});
    schedule();
}

void TracePlayer::schedule()
{
    // An active timer is left alone, so at most one delivery is pending at a time.
    if (!m_queue.empty() && !m_deliveryTimer->isActive())
        m_deliveryTimer->start();
}

void TracePlayer::deliverNext()
{
    if (m_queue.empty())
        return;
    // Copied and popped before emitting, because handlers may change the queue.
    const Pending next = m_queue.front();
    m_queue.pop_front();
    // A handler may recreate the player, load another movie or even destroy us.
    QPointer<TracePlayer> self(this);
    if (next.ready) {
        // Ready notifications are not recorded.
        emit readyStateChange(4);
    } else {
        // Recorded before the emit, so the trace shows the command ahead of whatever the client
        // records in response.
        record({QStringLiteral("FSCommand"), next.command, next.args});
        emit fsCommand(next.command, next.args);
    }
    // If a handler destroyed the player, nothing more is touched.
    if (self)
        schedule();
}

// ---- control channel ------------------------------------------------------------------

bool TracePlayer::listen(const QString &serverName)
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // An empty name only stops the channel and counts as success.
    if (serverName.isEmpty())
        return true;
    m_server = new QLocalServer(this);
    // Injected commands act as the operator's clicks: only the same user may send them.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &TracePlayer::acceptConnections);
    // A live channel of that name (another client on this machine) keeps its name; a
    // socket left behind by a crashed run is replaced.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    const bool alive = probe.waitForConnected(500);
    probe.abort();
    // A live server means no attempt to listen; otherwise a failed first listen is taken as a
    // stale socket, removed, and tried once more.
    bool listening = !alive && m_server->listen(serverName);
    if (!alive && !listening) {
        QLocalServer::removeServer(serverName);
        listening = m_server->listen(serverName);
    }
    if (!listening) {
        log(0, QStringLiteral("TracePlayer: cannot open control channel ") + serverName + QStringLiteral(": ")
                   + (alive ? QStringLiteral("another program listens on it") : m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    log(1, QStringLiteral("TracePlayer: control channel ") + m_server->fullServerName());
    return true;
}

QString TracePlayer::controlServerName() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void TracePlayer::acceptConnections()
{
    // Each socket gets its buffer before its signals are connected; readClient ignores any socket
    // without one.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket, false); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // The disconnect handler passes final so a last line without "\n" is still taken
            // before the buffer goes.
            readClient(socket, true);
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Data may have arrived before the connections were made.
        if (socket->bytesAvailable() > 0)
            readClient(socket, false);
    }
}

void TracePlayer::readClient(QLocalSocket *socket, bool final)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // Consumed lines are removed from the buffer in one step after the loop, not one by one.
    it->append(socket->readAll());
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = it->indexOf('\n', start);
        if (nl < 0)
            break;
        takeControlLine(it->mid(start, nl - start));
        start = nl + 1;
    }
    it->remove(0, start);
    if (final) {
        // A leftover without a line end is taken as a complete line only on disconnect.
        if (!it->isEmpty())
            takeControlLine(*it);
        it->clear();
        return;
    }
    // Checked after complete lines are taken, so only an unfinished line longer than 1 MiB closes
    // the connection; many short lines never do.
    if (it->size() > kMaxControlLine) {
        log(0, QStringLiteral("TracePlayer: control line longer than 1 MiB, connection closed"));
        // Erasing the buffer first makes the later disconnected handler find nothing to read.
        m_buffers.erase(it);
        socket->abort();
        socket->deleteLater();
    }
}

void TracePlayer::takeControlLine(const QByteArray &line)
{
    QString command, args;
    // Blank and '#' lines are dropped silently; CRLF endings are handled by parseCommandLine.
    if (!parseCommandLine(QString::fromUtf8(line), &command, &args))
        return;
    log(2, QStringLiteral("TracePlayer: injected command ") + command);
    noteUnknown(command, QStringLiteral(" from the control channel"));
    // Unknown commands are logged and still injected.
    injectCommand(command, args);
}
