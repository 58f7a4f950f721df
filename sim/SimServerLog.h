#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>

class MessageReader;
class SimServer;
struct SimSession;

// The server's own log as the simulator keeps it, and the families that reach it:
// '2','e' start, end (answered with '2','r', one '2','h' per line of the range, '2','z')
// and the server time request 'O','e' (answered 'O','g' + the time + the requester).
//
// Lines ("YYYY-MM-DD hh:mm:ss text") record connections and disconnections, logins,
// registrations and logouts (never a password), refused logins, controls and set
// values, the clients' 'l','C' operator action records and measurement bans. At start
// the log holds a few hours of routine history (system checks, the plant's past
// events), so that the last hour is never empty. At most `capacity` lines are kept.
class SimServerLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultCapacity = 200000;
    // The most lines one reply carries.
    static constexpr int MaxReplyLines = 100000;

    struct Line
    {
        QDateTime time;
        QString text;
    };

    explicit SimServerLog(SimServer &server);

    void add(const QString &text, const QDateTime &time = QDateTime::currentDateTime());
    // Lines with start <= time <= end, oldest first.
    QStringList linesBetween(const QDateTime &start, const QDateTime &end) const;
    int lineCount() const { return int(m_lines.size()); }
    void setCapacity(int capacity) { m_capacity = qMax(1, capacity); }

    static QString lineText(const Line &line);

private:
    void seedHistory();
    void handleRequest(SimSession &s, MessageReader &r);
    void handleTimeRequest(SimSession &s, MessageReader &r);
    void messageReceived(int clientId, const QByteArray &message);
    QString who(int clientId) const;

    SimServer &m_server;
    std::deque<Line> m_lines;   // in time order
    int m_capacity = DefaultCapacity;
};
