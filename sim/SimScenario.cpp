/*
 * Runs a line-based test script against a SimServer. parse turns each non-blank line that does not
 * start with '#' into a Step, checking argument counts and ranges, and rejects the whole text at
 * the first bad line. start creates a SimScript for the server and connects the server's client
 * and message signals to poke. run then executes steps from m_pc onward. It returns whenever a
 * wait cannot be satisfied yet or a sleep begins, and it resumes from a queued poke, the sleep
 * timer, or ends through the wait timer on timeout. finish stops everything through abort and
 * emits finished once. m_target and m_last decide which clients the sending steps address.
 */
#include "sim/SimScenario.h"
#include "sim/SimTables.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimStatus.h"

#include <QFile>

#include <cmath>
#include <limits>

// One parsed script line. The generic fields are reused with a different meaning for each kind, as
// their comments note.
struct SimScenario::Step
{
    enum Kind { Timeout, WaitConnect, WaitLogin, WaitRegister, WaitDisconnect, WaitMessage, Send, SendRaw,
                Settings, Close, Drop, Target, Sleep, Log, Stop, Quit, SetAnalog, SetDigital, SetOutput, Trip,
                Delete, StatusServer, StatusConcentrator, StatusMultiplexer, Refresh, Rate,
                TablesFail };
    Kind kind = Log;
    int line = 0;
    QString source;      // the line as written
    QByteArray bytes;    // message, raw bytes or type bytes
    QString text;        // user name or log text
    qint64 number = 0;   // milliseconds, target, exit code, signal number
    double value = 0;    // value, state, rate
    qint64 status = -1;  // status word (-1: the model's), concentrator state
    qint64 extra = 1;    // quality, output flags, concentrator number
    char family = 0;     // 'A', 'D'; side 'A' or 'B'
};

namespace {

// Words starting with "0x" are read as hex and all others as decimal. The range check is
// inclusive, and out is left untouched on failure. For example, "0x1F" within 0..255 gives 31,
// while "-5" with a minimum of 0 fails.
bool parseNumber(const QString &word, qint64 min, qint64 max, qint64 &out)
{
    bool ok = false;
    const qint64 v = word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? word.mid(2).toLongLong(&ok, 16)
                                                                              : word.toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Spaces are removed first, so "01 02" and "0102" both give two bytes. An odd digit count or any
// non-hex character rejects the whole string.
bool parseHex(QString hex, QByteArray &out)
{
    hex.remove(u' ');
    if (hex.size() % 2 != 0)
        return false;
    for (QChar ch : hex)
        if (!isxdigit(ch.toLatin1()))
            return false;
    out = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// One type byte word: "0xNN" is that byte, any other word stands for its characters.
bool typeWord(const QString &word, QByteArray &out)
{
    // The bare word "0x" is only two characters long and is therefore taken as the two bytes '0'
    // and 'x'. A word such as "WAf" gives three bytes. Any character above 0xFF is rejected.
    if (word.size() > 2 && word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        qint64 v = 0;
        if (!parseNumber(word, 0, 255, v))
            return false;
        out += char(v);
        return true;
    }
    for (QChar ch : word) {
        if (ch.unicode() > 0xFF)
            return false;
        out += char(ch.unicode());
    }
    return true;
}

bool isFieldWord(const QString &word)
{
    // A field word is a letter from "bwifdsltx" followed by a colon, such as "w:5" or an empty
    // "s:". Every other word is treated as type bytes.
    return word.size() >= 2 && word[1] == u':' && QStringLiteral("bwifdsltx").contains(word[0]);
}

} // namespace

SimScenario::SimScenario(QObject *parent) : QObject(parent)
{
    m_waitTimer.setSingleShot(true);
    m_sleepTimer.setSingleShot(true);
    // The flags are checked because a timeout queued before a wait was satisfied or the scenario
    // stopped must not fail it.
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        if (!m_running || !m_waiting)
            return;
        const Step &s = m_steps[size_t(m_pc)];
        finish(false, false, QStringLiteral("%1: timed out after %2 ms").arg(where(s)).arg(m_timeout));
    });
    // The sleep timer moves past its Sleep step itself, because run returned without advancing
    // m_pc.
    connect(&m_sleepTimer, &QTimer::timeout, this, [this] {
        ++m_pc;
        run();
    });
}

// abort stops the scenario silently, so destruction never emits finished.
SimScenario::~SimScenario() { abort(); }

int SimScenario::stepCount() const { return int(m_steps.size()); }

QString SimScenario::where(const Step &step) const
{
    return QStringLiteral("script line %1 (%2)").arg(step.line).arg(step.source);
}

// Whitespace separates words. A double quote can open anywhere in a word and its contents join
// that word, so s:"a b" becomes the single word s:a b, and "" alone gives an empty word. Escapes
// work only inside quotes: \n, \r, \t and \xHH, while any other escaped character is kept as is. A
// \x without two following characters keeps the 'x' literally.
bool SimScenario::tokenize(const QString &line, QStringList &words, QString *error)
{
    words.clear();
    QString cur;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted) {
            if (ch == u'"') {
                quoted = false;
            } else if (ch == u'\\' && i + 1 < line.size()) {
                const QChar e = line[++i];
                if (e == u'n') cur += u'\n';
                else if (e == u'r') cur += u'\r';
                else if (e == u't') cur += u'\t';
                else if (e == u'x' && i + 2 < line.size()) {
                    bool ok = false;
                    const int v = line.mid(i + 1, 2).toInt(&ok, 16);
                    if (!ok) {
                        if (error) *error = QStringLiteral("bad \\x escape");
                        return false;
                    }
                    cur += QChar(v);
                    i += 2;
                } else cur += e;
            } else {
                cur += ch;
            }
            continue;
        }
        if (ch.isSpace()) {
            if (inWord) {
                words << cur;
                cur.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (ch == u'"')
            quoted = true;
        else
            cur += ch;
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("unterminated quote");
        return false;
    }
    if (inWord)
        words << cur;
    return true;
}

bool SimScenario::buildMessage(const QStringList &words, QByteArray &message, QString *error)
{
    auto fail = [&](const QString &w, const QString &why) {
        if (error)
            *error = QStringLiteral("\"%1\": %2").arg(w, why);
        return false;
    };
    if (words.isEmpty())
        return fail(QString(), QStringLiteral("no message"));
    // send M BEEP TEXT...
    if (words[0] == QLatin1String("M") && words.size() >= 2 && !isFieldWord(words[1])) {
        qint64 beep = 0;
        if (!parseNumber(words[1], 0, 1, beep))
            return fail(words[1], QStringLiteral("the beep is 0 or 1"));
        message = SimMessages::serverMessage(words.mid(2).join(u' '), beep != 0);
        return true;
    }
    MessageWriter w;
    QByteArray types;
    for (const QString &word : words) {
        if (!isFieldWord(word)) {
            QByteArray b;
            if (!typeWord(word, b))
                return fail(word, QStringLiteral("not a type byte"));
            w.writeRaw(b.constData(), int(b.size()));
            continue;
        }
        const QChar kind = word[0];
        const QString v = word.mid(2);
        qint64 n = 0;
        bool ok = true;
        switch (kind.toLatin1()) {
        case 'b':
            // A byte accepts 0..255 or -128..127, and negative values wrap, so b:-1 writes 0xFF.
            ok = parseNumber(v, 0, 255, n) || parseNumber(v, -128, 127, n);
            w.writeByte(uint8_t(n));
            break;
        case 'w':
            ok = parseNumber(v, -0x8000, 0xFFFF, n);
            w.writeWord(int(n));
            break;
        case 'i':
            // An int accepts the whole signed range up to 0xFFFFFFFF, and the value is cast
            // through quint32, so i:0xFFFFFFFF writes -1.
            ok = parseNumber(v, std::numeric_limits<qint32>::min(), 0xFFFFFFFFLL, n);
            w.writeInt(qint32(quint32(n)));
            break;
        case 'f':
        case 'd': {
            const double d = v.toDouble(&ok);
            // Infinite and NaN values are refused. The value is written before the check, but a
            // refused word rejects the whole message anyway.
            ok = ok && std::isfinite(d);
            if (kind == u'f')
                w.writeSingle(float(d));
            else
                w.writeDouble(d);
            break;
        }
        case 's':
            if (v.size() > 0xFFFF)
                return fail(word.left(20), QStringLiteral("text too long"));
            w.writeString(v);
            break;
        case 'l':
            // A list field is split on '|', so l:a|b|c writes three strings.
            w.writeStringList(v.split(u'|'));
            break;
        case 't':
            // Only "now" is accepted, and it writes the current time in the 8-byte time field.
            ok = v == QLatin1String("now");
            if (ok) {
                const QByteArray t = SimMessages::timeField(QDateTime::currentDateTime());
                w.writeRaw(t.constData(), 8);
            }
            break;
        case 'x': {
            QByteArray raw;
            ok = parseHex(v, raw);
            w.writeRaw(raw.constData(), int(raw.size()));
            break;
        }
        }
        if (!ok)
            return fail(word, QStringLiteral("bad value"));
    }
    // A line that produced no bytes at all, for example from empty type words, is refused.
    if (w.size() == 0)
        return fail(words.join(u' '), QStringLiteral("no message"));
    message = w.bytes();
    return true;
}

bool SimScenario::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    QString err;
    // The file is decoded as UTF-8, and any parse error is prefixed with the path.
    if (!parse(QString::fromUtf8(f.readAll()), &err)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, err);
        return false;
    }
    return true;
}

bool SimScenario::parse(const QString &text, QString *error)
{
    std::vector<Step> steps;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString source = lines[i].trimmed();
        if (source.isEmpty() || source.startsWith(u'#'))
            continue;
        Step s;
        // Line numbers start at 1 and count blank and comment lines too, so errors point at the
        // line in the file.
        s.line = int(i + 1);
        s.source = source;
        QStringList w;
        QString why;
        auto bad = [&](const QString &text) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(s.line).arg(text);
            return false;
        };
        if (!tokenize(source, w, &why))
            return bad(why);
        // Commands are case-insensitive, but fixed argument words such as "last", "all", "fail"
        // and the sides "A" and "B" must be written exactly.
        const QString cmd = w.takeFirst().toLower();
        auto needCount = [&](int min, int max) { return w.size() >= min && w.size() <= max; };
        if (cmd == QLatin1String("timeout") || cmd == QLatin1String("sleep")) {
            s.kind = cmd == QLatin1String("timeout") ? Step::Timeout : Step::Sleep;
            // The limit is one day in milliseconds. For a timeout, 0 means a wait never times out,
            // because run starts the wait timer only for positive values.
            if (!needCount(1, 1) || !parseNumber(w[0], 0, 24LL * 3600 * 1000, s.number))
                return bad(cmd + QStringLiteral(" takes a number of milliseconds"));
        } else if (cmd == QLatin1String("wait")) {
            if (w.isEmpty())
                return bad(QStringLiteral("wait for what?"));
            const QString what = w[0].toLower();
            if (what == QLatin1String("connect") && w.size() == 1) {
                s.kind = Step::WaitConnect;
            } else if (what == QLatin1String("disconnect") && w.size() == 1) {
                s.kind = Step::WaitDisconnect;
            } else if ((what == QLatin1String("login") || what == QLatin1String("register")) && w.size() <= 2) {
                s.kind = what == QLatin1String("login") ? Step::WaitLogin : Step::WaitRegister;
                s.text = w.value(1);
            } else {
                // Any other wait words are type bytes, either written together or separated, so
                // "wait W A f" and "wait WAf" are the same. Field words are refused and at most 3
                // bytes are allowed.
                s.kind = Step::WaitMessage;
                for (const QString &word : w)
                    if (isFieldWord(word) || !typeWord(word, s.bytes))
                        return bad(QStringLiteral("\"%1\" is not a type byte").arg(word));
                if (s.bytes.size() > 3)
                    return bad(QStringLiteral("at most 3 type bytes"));
            }
        } else if (cmd == QLatin1String("send")) {
            s.kind = Step::Send;
            if (!buildMessage(w, s.bytes, &why))
                return bad(why);
        } else if (cmd == QLatin1String("sendraw")) {
            s.kind = Step::SendRaw;
            // The words are joined without a separator before parsing, so splitting the hex
            // anywhere between digits makes no difference.
            if (w.isEmpty() || !parseHex(w.join(QString()), s.bytes))
                return bad(QStringLiteral("sendraw takes hex bytes"));
        } else if (cmd == QLatin1String("settings")) {
            s.kind = Step::Settings;
            if (!needCount(1, 1))
                return bad(QStringLiteral("settings takes a user name"));
            s.text = w[0];
        } else if (cmd == QLatin1String("close") || cmd == QLatin1String("drop") || cmd == QLatin1String("stop")) {
            s.kind = cmd == QLatin1String("close") ? Step::Close : cmd == QLatin1String("drop") ? Step::Drop : Step::Stop;
            if (!w.isEmpty())
                return bad(cmd + QStringLiteral(" takes nothing"));
        } else if (cmd == QLatin1String("target")) {
            s.kind = Step::Target;
            if (!needCount(1, 1))
                return bad(QStringLiteral("target last, all or a client number"));
            // Target values are encoded as -1 for the last client seen and -2 for every client;
            // client numbers start at 1.
            if (w[0] == QLatin1String("last"))
                s.number = -1;
            else if (w[0] == QLatin1String("all"))
                s.number = -2;
            else if (!parseNumber(w[0], 1, std::numeric_limits<int>::max(), s.number))
                return bad(QStringLiteral("target last, all or a client number"));
        } else if (cmd == QLatin1String("log")) {
            s.kind = Step::Log;
            s.text = w.join(u' ');
        } else if (cmd == QLatin1String("set")) {
            // set analog N VALUE [STATUS] | set digital N STATE [STATUS [QUALITY]] | set output N VALUE [FLAGS]
            const QString what = w.value(0).toLower();
            // The signal number must fit in qint32 and the value must be finite. The status keeps
            // its default of -1 unless it is given.
            bool ok = w.size() >= 3 && parseNumber(w[1], std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max(), s.number);
            if (ok) {
                s.value = w[2].toDouble(&ok);
                ok = ok && std::isfinite(s.value);
            }
            if (what == QLatin1String("analog")) {
                s.kind = Step::SetAnalog;
                ok = ok && w.size() <= 4 && (w.size() < 4 || parseNumber(w[3], 0, 0xFFFF, s.status));
            } else if (what == QLatin1String("digital")) {
                s.kind = Step::SetDigital;
                // A digital state must be an integer from 0 to 3. The optional status and quality
                // words are each limited to 0..0xFFFF, and the quality defaults to the Step's
                // extra of 1.
                ok = ok && w.size() <= 5 && s.value == std::floor(s.value) && s.value >= 0 && s.value <= 3
                     && (w.size() < 4 || parseNumber(w[3], 0, 0xFFFF, s.status))
                     && (w.size() < 5 || parseNumber(w[4], 0, 0xFFFF, s.extra));
            } else if (what == QLatin1String("output")) {
                s.kind = Step::SetOutput;
                // Output flags default to 1 when no FLAGS word is given.
                s.status = 1;
                ok = ok && w.size() <= 4 && (w.size() < 4 || parseNumber(w[3], 0, 0xFFFF, s.status));
            } else {
                ok = false;
            }
            if (!ok)
                return bad(QStringLiteral("set analog N VALUE [STATUS], set digital N STATE [STATUS [QUALITY]] or "
                                          "set output N VALUE [FLAGS]"));
        } else if (cmd == QLatin1String("trip")) {
            s.kind = Step::Trip;
            if (!needCount(1, 1) || !parseNumber(w[0], std::numeric_limits<qint32>::min(),
                                                 std::numeric_limits<qint32>::max(), s.number))
                return bad(QStringLiteral("trip takes the number of a breaker"));
        } else if (cmd == QLatin1String("delete")) {
            s.kind = Step::Delete;
            const QString what = w.value(0).toLower();
            s.family = what == QLatin1String("analog") ? 'A' : what == QLatin1String("digital") ? 'D' : 0;
            if (!needCount(2, 2) || !s.family
                || !parseNumber(w[1], std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), s.number))
                return bad(QStringLiteral("delete analog N or delete digital N"));
        } else if (cmd == QLatin1String("status")) {
            // status server A|B STATE | status concentrator N A|B STATE | status multiplexer POSITION
            const QString what = w.value(0).toLower();
            auto side = [&](const QString &word) {
                s.family = word == QLatin1String("A") ? 'A' : word == QLatin1String("B") ? 'B' : 0;
                return s.family != 0;
            };
            bool ok = false;
            if (what == QLatin1String("server")) {
                s.kind = Step::StatusServer;
                ok = w.size() == 3 && side(w[1]) && parseNumber(w[2], 0, 255, s.status);
            } else if (what == QLatin1String("concentrator")) {
                s.kind = Step::StatusConcentrator;
                // For a concentrator, the number is stored in extra, the side in family and the
                // state in status.
                ok = w.size() == 4 && parseNumber(w[1], 0, 255, s.extra) && side(w[2]) && parseNumber(w[3], 0, 255, s.status);
            } else if (what == QLatin1String("multiplexer")) {
                s.kind = Step::StatusMultiplexer;
                ok = w.size() == 2 && parseNumber(w[1], 0, 255, s.status);
            }
            if (!ok)
                return bad(QStringLiteral("status server A|B STATE, status concentrator N A|B STATE or status "
                                          "multiplexer POSITION"));
        } else if (cmd == QLatin1String("refresh")) {
            s.kind = Step::Refresh;
            if (!w.isEmpty())
                return bad(QStringLiteral("refresh takes nothing"));
        } else if (cmd == QLatin1String("tables")) {
            s.kind = Step::TablesFail;
            if (w.size() != 1 || w[0] != QLatin1String("fail"))
                return bad(QStringLiteral("tables fail: the next table data request fails"));
        } else if (cmd == QLatin1String("rate")) {
            s.kind = Step::Rate;
            bool ok = needCount(1, 1);
            if (ok)
                s.value = w[0].toDouble(&ok);
            if (!ok || !std::isfinite(s.value) || s.value < 0)
                return bad(QStringLiteral("rate takes updates per second (0 stops the motion)"));
        } else if (cmd == QLatin1String("quit")) {
            s.kind = Step::Quit;
            // With no argument the exit code stays 0.
            if (w.size() > 1 || (w.size() == 1 && !parseNumber(w[0], 0, 255, s.number)))
                return bad(QStringLiteral("quit takes an exit code 0..255"));
        } else {
            return bad(QStringLiteral("unknown command \"%1\"").arg(cmd));
        }
        steps.push_back(s);
    }
    // Steps are replaced only after the whole text has parsed, so a failed parse keeps the
    // previous script.
    m_steps = std::move(steps);
    return true;
}

void SimScenario::start(SimServer &server)
{
    // abort first stops any scenario already running, without emitting finished.
    abort();
    m_server = &server;
    m_script = std::make_unique<SimScript>(server);
    m_pc = 0;
    m_last = -1;
    m_target = -1;
    // The default wait timeout is 30000 ms until a timeout step changes it.
    m_timeout = 30000;
    m_exitCode = 0;
    m_running = true;
    m_waiting = false;
    m_scheduled = false;
    m_connections << connect(&server, &SimServer::messageReceived, this, &SimScenario::poke)
                  << connect(&server, &SimServer::clientConnected, this, &SimScenario::poke)
                  << connect(&server, &SimServer::clientDisconnected, this, &SimScenario::poke)
                  << connect(&server, &SimServer::loggedIn, this, &SimScenario::poke)
                  << connect(&server, &QObject::destroyed, this, [this] {
                         m_server = nullptr;
                         finish(false, false, QStringLiteral("the server went away"));
                     });
    // The first run is queued rather than called, so it starts after the caller returns to the
    // event loop. m_scheduled stops poke from queueing a second run in the meantime.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        run();
    });
}

// The script and its position are left in place; only the connections, the timers, the running
// state and the SimScript are cleared.
void SimScenario::abort()
{
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_waitTimer.stop();
    m_sleepTimer.stop();
    m_running = false;
    m_waiting = false;
    m_script.reset();
}

void SimScenario::poke()
{
    // The server may be in the middle of handling the message: look after it is done,
    // so that what the scenario sends follows the server's own reply.
    if (!m_running || !m_waiting || m_scheduled)
        return;
    // At most one run is queued at a time, however many server signals arrive before it executes.
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        run();
    });
}

// The m_running guard makes finished fire only once. Because abort runs first, the scenario is
// already stopped when finished is emitted.
void SimScenario::finish(bool ok, bool quit, const QString &message)
{
    if (!m_running)
        return;
    abort();
    emit finished(ok, quit, message);
}

// The error pointer must not be null whenever a single client is addressed. For "all", an empty
// client list is returned without an error. Otherwise the explicit target, or the last client
// seen, must still have a session.
QList<int> SimScenario::targets(QString *error) const
{
    if (m_target == -2)
        return m_server->clients();
    const int id = m_target == -1 ? m_last : m_target;
    if (id < 0 || !m_server->session(id)) {
        *error = id < 0 ? QStringLiteral("no client yet (wait for one first)")
                        : QStringLiteral("client %1 is not connected").arg(id);
        return {};
    }
    return {id};
}

bool SimScenario::tryWait(const Step &s)
{
    switch (s.kind) {
    // A wait is satisfied when the SimScript hands over a client id, a login or a message. The
    // client involved becomes m_last, which the "last" target and later waits use.
    case Step::WaitConnect: {
        const int id = m_script->takeClient();
        if (id > 0)
            m_last = id;
        return id > 0;
    }
    case Step::WaitLogin:
    case Step::WaitRegister: {
        const auto l = m_script->takeLogin(s.text, s.kind == Step::WaitRegister);
        if (l)
            m_last = l->clientId;
        return l.has_value();
    }
    case Step::WaitDisconnect: {
        // A disconnect wait is satisfied at once when no client is known yet, or when the watched
        // client's session is gone.
        const int id = m_target >= 0 ? m_target : m_last;
        return id < 0 || !m_server->session(id);
    }
    case Step::WaitMessage: {
        // Only an explicit client target narrows which sender is accepted; "last" and "all" accept
        // a message from any client.
        const int from = m_target >= 0 ? m_target : -1;
        const auto m = m_script->take(s.bytes, from);
        if (m)
            m_last = m->clientId;
        return m.has_value();
    }
    default:
        return true;
    }
}

bool SimScenario::perform(const Step &s, QString *error)
{
    SimLog &log = m_server->log();
    switch (s.kind) {
    // A timeout step applies to the waits that follow it, not to one already running.
    case Step::Timeout:
        m_timeout = int(s.number);
        return true;
    case Step::Target:
        m_target = int(s.number);
        return true;
    case Step::Log:
        log.info(QStringLiteral("script: %1").arg(s.text));
        return true;
    case Step::Stop:
        log.info(QStringLiteral("script line %1: stop").arg(s.line));
        m_server->stop();
        return true;
    case Step::SetAnalog:
    case Step::SetDigital:
    case Step::SetOutput:
    case Step::Trip:
    case Step::Delete:
    case Step::StatusServer:
    case Step::StatusConcentrator:
    case Step::StatusMultiplexer:
    case Step::TablesFail:
    // These steps act on the plant or the server state rather than on a client, so they ignore the
    // target. Rate and TablesFail always succeed, and a failure of the others is reported as a
    // missing signal or concentrator.
    case Step::Rate: {
        log.info(QStringLiteral("script line %1: %2").arg(s.line).arg(s.source));
        bool ok = true;
        const qint32 n = qint32(s.number);
        switch (s.kind) {
        case Step::SetAnalog: ok = m_server->setAnalog(n, s.value, int(s.status)); break;
        case Step::SetDigital: ok = m_server->setDigital(n, int(s.value), int(s.status), int(s.extra)); break;
        case Step::SetOutput: ok = m_server->setOutput(n, float(s.value), int(s.status)); break;
        case Step::Trip: ok = m_server->tripBreaker(n); break;
        case Step::Delete: ok = m_server->deleteSignal(s.family, n); break;
        case Step::StatusServer: ok = m_server->systemStatus().setServerState(s.family == 'A', int(s.status)); break;
        case Step::StatusConcentrator:
            ok = m_server->systemStatus().setConcentratorState(int(s.extra), s.family == 'A', int(s.status));
            break;
        case Step::StatusMultiplexer: ok = m_server->systemStatus().setMultiplexer(int(s.status)); break;
        case Step::Rate: m_server->setUpdateRate(s.value); break;
        case Step::TablesFail: m_server->tables().failNextRequest(); break;
        default: break;
        }
        if (!ok)
            *error = s.kind == Step::StatusConcentrator ? QStringLiteral("no such concentrator in the plant")
                                                        : QStringLiteral("no such signal in the plant (or deleted)");
        return ok;
    }
    default:
        break;
    }
    // The remaining kinds (Send, SendRaw, Settings, Close, Refresh and Drop) are applied to each
    // targeted client in turn.
    const QList<int> ids = targets(error);
    if (ids.isEmpty()) {
        // An empty error text together with the "all" target means no clients are connected, which
        // counts as success.
        if (error->isEmpty() && m_target == -2)
            return true;   // sending to all of nobody is no failure
        return false;
    }
    log.info(QStringLiteral("script line %1: %2").arg(s.line).arg(s.source));
    for (int id : ids) {
        bool ok = true;
        switch (s.kind) {
        case Step::Send: ok = m_server->send(id, s.bytes); break;
        case Step::SendRaw: ok = m_server->sendRaw(id, s.bytes); break;
        case Step::Settings:
            // An unknown user fails the step even when the target is "all".
            if (!m_server->plant().user(s.text)) {
                *error = QStringLiteral("no user \"%1\" in the plant").arg(s.text);
                return false;
            }
            ok = m_server->sendOperatorSettings(id, s.text);
            break;
        case Step::Close: ok = m_server->requestClose(id); break;
        case Step::Refresh: ok = m_server->sendRefreshFlash(id); break;
        case Step::Drop: m_server->closeClient(id); break;
        default: break;
        }
        // With the "all" target, failures on single clients are ignored, so one client that is
        // going away does not stop the script.
        if (!ok && m_target != -2) {
            *error = QStringLiteral("could not send to client %1").arg(id);
            return false;
        }
    }
    return true;
}

void SimScenario::run()
{
    while (m_running && m_pc < qsizetype(m_steps.size())) {
        const Step &s = m_steps[size_t(m_pc)];
        if (!m_server) {
            finish(false, false, QStringLiteral("no server"));
            return;
        }
        switch (s.kind) {
        case Step::WaitConnect:
        case Step::WaitLogin:
        case Step::WaitRegister:
        case Step::WaitDisconnect:
        case Step::WaitMessage:
            // The first unsatisfied attempt marks the scenario as waiting and starts the timer.
            // Later pokes do not restart it, so the timeout counts from the start of the wait.
            if (!tryWait(s)) {
                if (!m_waiting) {
                    m_waiting = true;
                    m_server->log().verbose(QStringLiteral("%1: waiting").arg(where(s)));
                    if (m_timeout > 0)
                        m_waitTimer.start(m_timeout);
                }
                return;
            }
            // Clearing m_waiting lets the next wait step start its own timer.
            m_waiting = false;
            m_waitTimer.stop();
            m_server->log().verbose(QStringLiteral("%1: done (client %2)").arg(where(s)).arg(m_last));
            break;
        case Step::Sleep:
            // Returning here leaves m_pc on the Sleep step; the sleep timer advances it and calls
            // run again.
            m_sleepTimer.start(int(s.number));
            return;
        case Step::Quit:
            m_exitCode = int(s.number);
            m_server->log().info(QStringLiteral("script line %1: quit").arg(s.line));
            finish(true, true, QStringLiteral("quit"));
            return;
        default: {
            QString error;
            if (!perform(s, &error)) {
                finish(false, false, QStringLiteral("%1: %2").arg(where(s), error));
                return;
            }
            break;
        }
        }
        ++m_pc;
    }
    // Reaching the end of the steps ends the scenario successfully, without a quit and with the
    // default exit code unless a quit set one.
    if (m_running)
        finish(true, false, QStringLiteral("end of script"));
}
