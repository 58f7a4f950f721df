#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class MessageReader;
class SimServer;
struct SimSession;

// The query family of the simulator: 'W','D','f' and 'W','A','f' answered from the live
// plant, and allow / forbid measurement (0xDC) for the signals of a client's last query.
//
// A query selects the signals of its kind that pass every narrowing (station, group,
// priority up to the one asked, "4" meaning every priority, bay and voltage class of
// the extra filters, "-All-" for any) and match at least one checked filter bit (all of
// them when no bit is checked):
//   digital: 0x01 state other than the normal state, 0x08 measurement forbidden,
//            0x10 calculated, 0x20 / 0x40 control forbidden by the user / by an input
//            (the simulator forbids no controls, so nothing matches), 0x80 temporarily
//            pseudo (pseudo mode 1);
//   analog:  0x02 outside the alarm limits (status 0x0004 or 0x0008 as sent), 0x04
//            outside the critical limits (0x0008), 0x08 measurement forbidden, 0x10
//            calculated.
// Analog values are brought to the moment of the query first. The answer is the query
// time ('W',family,'b', row 0) and one row per signal ('W',family,'l', rows from 1), in
// plant order, in the layouts of the client's protocol version and the plant's version
// number; each row's comment says why the signal matched.
//
// Allow / forbid measurement needs the control right and applies to every signal of
// the client's last query of that family (pushed to the subscribers at once).
class SimQueries : public QObject
{
    Q_OBJECT
public:
    explicit SimQueries(SimServer &server);

    struct Request
    {
        int number = 0;
        qint32 station = -1;
        qint32 group = -1;
        int priority = 4;
        quint16 filterBits = 0;
        QString bay;            // empty: any
        QString voltageClass;   // empty: any
    };
    static Request parseRequest(MessageReader &reader);

    // Plant signal numbers a query selects at this moment (family 'A' or 'D').
    QList<qint32> select(char family, const Request &request);

private:
    void handleQuery(SimSession &s, char family, MessageReader &r);
    void handleMeasurement(SimSession &s, char family, MessageReader &r);

    SimServer &m_server;
    // Client id -> numbers of the last query, per family.
    QHash<int, QList<qint32>> m_lastAnalog, m_lastDigital;
};
