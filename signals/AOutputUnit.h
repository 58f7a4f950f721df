#pragma once

#include "signals/SignalPorts.h"
#include "signals/TGeneralSignalUnit.h"

class MessageReader;

// A set point the operator can send to a field device. Each output belongs to one
// analog signal (its `outputIndex`) and is operated from that signal's dialog; it must
// be locked before a value is sent.
class AOutput : public TGeneralSignal
{
public:
    enum Flags : quint16 { Succeeded = 0x0001, CommunicationError = 0x0002, ControlForbidden = 0x0200 };
    enum LockState : qint32 { Idle = 0, LockRequested = 1, Locked = 2 };

    // index, identifier, defined: TGeneralSignal
    qint16 analogIndex = -1;      // the analog signal it belongs to
    qint32 outputNumber = 0;      // carried from the definition
    float lastValue = 0;          // as last reported
    float newValue = 0;           // last sent by this client
    bool useFormula = false;      // the server uses the formula value
    quint16 flags = 0;
    // The analog signal dialog showing this output (set by that dialog when it fills its
    // output panel); cleared when the dialog is freed.
    AnalogSignalDialog *dialog = nullptr;
    qint32 lockState = Idle;
};

// The analog output list with the 'W','+' messages in both directions.
class AOutputList : public SignalList<AOutput>
{
public:
    explicit AOutputList(SignalWiring &wiring);

    // One 'W','+' message; the reader stands after 'W','+'. Parsed whole before anything
    // changes; a failure is logged as "EXCEPT #1003 " + the error text.
    void handleMessage(MessageReader &reader);

    // Lock request 'W','+','k' (word 1): only from idle; then lock requested.
    bool requestLock(AOutput &output);
    // Release 'W','+','k' (word 0): only when not idle; idle first.
    bool releaseLock(AOutput &output);
    // 'W','+','a' with the value and 't'/'f' for the formula: only when not idle.
    bool sendValue(AOutput &output, float value, bool useFormula);
    // The dialog's apply button: sends the value (only when not idle), stores it as
    // `newValue` and, when it went out, records the change in the server's log
    // ('l','C', "AOutput", name + " " + lastValue + " -> " + value). Returns whether
    // the value was sent.
    bool apply(AOutput &output, float value, bool useFormula);
    static QString changeDescription(const AOutput &output, float value);

    // The dialog was freed: no output keeps it.
    void forgetDialog(const AnalogSignalDialog *dialog);
    // The analog signal at analogIndex was deleted: outputs behind it follow the
    // renumbering, outputs of that signal lose it.
    void analogSignalRemoved(int analogIndex);

private:
    SignalWiring &m_wiring;
};
