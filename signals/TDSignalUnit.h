#pragma once

#include "schema/BindingCache.h"
#include "signals/SignalPorts.h"
#include "signals/TGeneralSignalUnit.h"

#include <QString>

class MessageReader;
struct OperatorSettings;

// One double-point indication (a breaker position): definition and last state. Shown
// in movies only through its display code.
class alignas(64) TDSignal : public TGeneralSignal
{
public:
    enum Status : quint16 {
        Executed = 0x0001,            // the last control was executed
        CommunicationError = 0x0002,
        MeasurementForbidden = 0x0004, // display bits only, never from the server
        Invalid = 0x0200,
        Topical = 0x1000,             // clear: 4 added to the display code
        NotTopical = 0x8000,
    };
    enum Quality : quint16 { QualityValid = 0x0001 };

    // identifier: TGeneralSignal::id (a new signal has -1, -1, -1 and no name)
    quint16 normalState = 0;          // 1 or 2
    // index: TGeneralSignal::index
    qint16 controlIndex = -1;         // control list index, -1 none
    qint16 state = 0;                 // 0 intermediate, 1 and 2 end positions, 3 faulty
    quint16 status = 0;
    quint16 quality = 0;              // bit 0x0001 clear: state not valid
    quint16 pseudoMode = 0;           // 0 pseudo, 1 temporarily pseudo, 2 normal with toggle
    quint16 measurementAllowed = 0;   // 0: recording forbidden
    // What a state update reads and writes lies in the record's first two cache lines.
    qint32 lastMeasurementAllowed = -1;
    bool refreshPending = true;
    bool calculated = false;
    quint16 priority = 0;
    BindingCache bindingCache;        // where the signal's elements are (see BindingCache)
    QString stateText2;
    QString stateText1;
    QString offCommandText;           // commands state 2; "*" no such command
    QString onCommandText;            // commands state 1; "*" no such command
    QString bay;
    QString voltageClass;
    // defined: TGeneralSignal::defined

    void requestFullRefresh() override { refreshPending = true; }

    // The command buttons of the control dialog: a "*" text has no command; two equal
    // texts leave only the state-2 command.
    bool hasOnCommand() const
    {
        return onCommandText != QLatin1String("*") && onCommandText != offCommandText;
    }
    bool hasOffCommand() const { return offCommandText != QLatin1String("*"); }
};

// The digital signal list with the 'W','D' messages in both directions.
class TDSignalList : public SignalList<TDSignal>
{
public:
    explicit TDSignalList(SignalWiring &wiring);

    // One 'W','D' message; the reader stands after 'W','D'. Parsed whole before anything
    // changes; failures are logged as "EXCEPT #1002 " (state update and the other
    // messages), "EXCEPT #0025_3 " / "EXCEPT #0025_4 " (deletion: the signal / its
    // controls), "EXCEPT #0016 " / "EXCEPT #0017 " (information reply: reading / showing).
    void handleMessage(MessageReader &reader);

    // The state update of 'a' for a signal in the list.
    void stateUpdate(TDSignal &signal, qint16 state, quint16 status, quint16 pseudoMode, qint16 controlIndex,
                     quint16 quality);
    // Display update: stores what changed and, when something did or when forced,
    // writes the display code to every served element; then hands the state to the
    // attached control.
    void displayUpdate(TDSignal &signal, qint16 state, quint16 status, quint16 pseudoMode, quint16 quality,
                       bool forced);
    void refresh(TDSignal &signal);
    void refreshAll();
    void refreshNumber(qint32 number);

    // Deletion of the signal at index with the renumbering of controls ('d').
    bool removeSignal(int index);

    static quint16 displayBits(const TDSignal &signal, quint16 status);
    static int displayCode(const TDSignal &signal, quint16 displayBits);

    // The name of a state: 0 and 3 from the operator settings, 1 and 2 the signal's
    // texts, any other value its decimal number.
    static QString stateText(const TDSignal &signal, int state, const OperatorSettings *settings);

    // Messages to the server.
    void sendMeasurementToggle(const TDSignal &signal);  // 'W','D','1'
    void sendInfoRequest(const TDSignal &signal);        // 'W','D','e'
    void sendPseudoToggle(const TDSignal &signal);       // 'W','D','p'
    void sendQueryMeasurement(bool allow);               // 'W','D',0xDC

private:
    void handleDefinition(MessageReader &reader);
    void handleQueryRow(MessageReader &reader);
    void handleInformation(MessageReader &reader);
    void handleDeletion(MessageReader &reader);

    SignalWiring &m_wiring;
};
