#pragma once

#include "signals/TGeneralSignalUnit.h"

#include <QStringList>

class ClientLog;
class MessageReader;

// A control: the command object through which the operator switches a field device
// between the end positions of a digital signal. This unit holds the control list as the
// server defines it ('W','C' 'n' and 'g'), so the signal lists complete and dataReady is
// reached; the command exchange (lock, state, bans) builds on these records.
class Control : public TGeneralSignal
{
public:
    qint16 digitalIndex = -1;     // index of the controlled digital signal
    quint16 state = 0;            // last state (0..3)
    quint16 normalState = 0;
    quint16 flags = 0;            // last flags word received with a state
    qint32 objectNumber = 0;      // object number for the object history
    bool resultReported = false;
    bool executed = false;
    bool readOnly = false;
    QStringList banTexts;
    qint32 openState = 0;         // 0 idle, 1 lock requested, 2 open
    qint32 commandedState = -1;
};

class ControlList : public SignalList<Control>
{
public:
    explicit ControlList(ClientLog &log);

    // One 'W','C' message; the reader stands after 'W','C'. A message is parsed whole
    // before anything changes; failures are logged as "EXCEPT #1004 ". Sub-messages of
    // the command exchange are not handled here.
    void handleMessage(MessageReader &reader);

private:
    ClientLog &m_log;
};
