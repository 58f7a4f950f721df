#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class MessageReader;
class SimServer;
struct SimSession;

// The control side of the simulator ('W','C' j, k, a, o and the 'l','C' records):
//
// - Locks per control across clients. 'j' answers who holds the control (held 0 when
//   free or held by the asker; otherwise the holder's operator, workstation and since
//   when); 'k' 1 grants the lock to an operator with the control right, also over
//   another holder (take-over: the previous holder gets 'k' granted 0); 'k' 0 releases
//   it. A client's locks end with its connection.
// - Commands ('a') from the lock holder only: the digital signal goes to the
//   intermediate state at once and to the commanded state after the control's
//   `executeMs` (both with 'W','C','a' to every client that has the control; the new
//   state carries the digital status bit 0x0001 and the result flag 0x0001). A control
//   with bans, a command by a client without the lock or a second command while one
//   runs is refused (flags 0x0200); a failing control answers communication error
//   (0x0002) after the delay and stays where it was.
// - Bans with comments per control ('o' 0 adds, 'o' 1 lifts by position); the list goes
//   to every client that has the control.
// - Every 'l','C' record is printed and kept in the operator log (and appended to a
//   file when one is set).
class SimControls : public QObject
{
    Q_OBJECT
public:
    explicit SimControls(SimServer &server);
    ~SimControls() override;

    // Scenario commands and tests. False for an unknown control number.
    bool setFailing(qint32 controlNumber, bool failing);
    // A named operator elsewhere holds the lock (empty name: nobody).
    bool holdLock(qint32 controlNumber, const QString &operatorName);
    // Bans from outside, and the state of a control.
    bool addBan(qint32 controlNumber, const QString &text);
    QStringList bans(qint32 controlNumber) const;
    // The client holding the lock (0 none, -1 a named operator elsewhere).
    int lockHolder(qint32 controlNumber) const;
    bool executing(qint32 controlNumber) const;

    // 'l','C' records: "operator: kind: description" lines.
    const QStringList &operatorLog() const { return m_operatorLog; }
    void setOperatorLogFile(const QString &path) { m_logFile = path; }

private:
    struct State
    {
        int lockedBy = 0;          // client id, 0 none
        QString lockName;          // a named operator elsewhere (scenario)
        qint64 lockSinceMs = 0;
        QStringList bans;
        bool failing = false;
        quint64 commandSerial = 0; // the command executing, 0 none
    };

    void registerHandlers();
    State *state(int pos);
    const State *stateOf(qint32 number) const;
    int positionOf(qint32 number) const;
    int positionForIndex(const SimSession &s, int index) const;
    // The state of the control a message names by the client's index (logged when the
    // client has no such control).
    State *stateForMessage(const SimSession &s, char sub, int index, int &pos);
    bool mayControl(const SimSession &s) const;
    QString who(int pos) const;
    void dropClient(int clientId);
    void syncSize() const;

    void handleHolder(SimSession &s, MessageReader &r);
    void handleLock(SimSession &s, MessageReader &r);
    void handleCommand(SimSession &s, MessageReader &r);
    void handleBan(SimSession &s, MessageReader &r);
    void handleRecord(SimSession &s, MessageReader &r);

    // To every client that has the control, with its own index.
    int indexFor(int clientId, int pos) const;
    void sendToClients(int pos, int onlyClient, const std::function<QByteArray(int index)> &build);
    void sendState(int pos, int state, quint16 flags, int onlyClient = 0);
    void sendBans(int pos, int onlyClient = 0);
    void finishCommand(int pos, quint64 serial, int commanded);

    SimServer &m_server;
    mutable std::vector<State> m_states;
    quint64 m_nextSerial = 1;
    QStringList m_operatorLog;
    QString m_logFile;
};
