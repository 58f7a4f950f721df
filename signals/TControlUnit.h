#pragma once

#include "signals/TGeneralSignalUnit.h"

#include <QStringList>

#include <memory>

class ClientLog;
class Control;
class MessageReader;

// The control dialog as the control model sees it. The window (one per control, created
// on first use and kept with the control) implements it; the model tells it what
// happened and the window calls the control verbs of ControlCommands back.
class ControlDialog
{
public:
    virtual bool isVisible() const = 0;
    // Somebody else holds the control: the lock question with the holder's three lines.
    virtual void showLockQuestion(const QStringList &holder) = 0;
    // The control was opened (granted or read-only): fill the main panel and show it.
    virtual void fill() = 0;
    // The state (and with showResult the result line from the flags).
    virtual void showState(int state, quint16 flags, bool showResult) = 0;
    // allowed: the ban list emptied, the commands enabled; otherwise "Control forbidden"
    // shown and the commands disabled.
    virtual void setForbiddenDisplay(bool allowed) = 0;
    virtual void addBan(const QString &text) = 0;
    virtual void setCommandsEnabled(bool enabled) = 0;
    // A command went out: both command buttons disabled, the result line emptied.
    virtual void commandSent() = 0;
    // No result came back within the wait: the result line says so.
    virtual void showResultTimeout(int seconds) = 0;
    // 'W','D','1': the caption of the measurement button.
    virtual void setMeasurementAllowed(bool allowed) = 0;
    // The digital information record, one line per field.
    virtual void showInformation(const QStringList &lines) = 0;
    // Hides the window without touching the control.
    virtual void hideDialog() = 0;
    // Frees the window; a window may defer it (deleteLater). The control is gone.
    virtual void release() { delete this; }

protected:
    virtual ~ControlDialog() = default;
};

struct ControlDialogRelease
{
    void operator()(ControlDialog *d) const { d->release(); }
};
using ControlDialogPtr = std::unique_ptr<ControlDialog, ControlDialogRelease>;

// A control: the command object through which the operator switches a field device
// between the end positions of a digital signal. The command exchange (lock, state,
// bans) is run by ControlCommands; this record holds its state.
class Control : public TGeneralSignal
{
public:
    enum OpenState : qint32 { Idle = 0, LockRequested = 1, Open = 2 };
    enum Flags : quint16 { Succeeded = 0x0001, CommunicationError = 0x0002, ControlForbidden = 0x0200 };
    static constexpr quint16 ResultFlags = Succeeded | CommunicationError | ControlForbidden;

    // index: TGeneralSignal::index (-1 for a digital-only control)
    qint16 digitalIndex = -1;     // index of the controlled digital signal
    quint16 state = 0;            // last state (0..3)
    quint16 normalState = 0;
    quint16 flags = 0;            // last flags word received with a state
    qint32 objectNumber = 0;      // object number for the object history
    ControlDialogPtr dialog;      // created on first use, kept with the control
    bool resultReported = false;  // the server reported a command result (flags 0x0001)
    bool executed = false;        // the digital signal reported execution (status 0x0001)
    bool readOnly = false;        // watching a control somebody else holds
    QStringList banTexts;
    qint32 openState = Idle;
    qint32 commandedState = -1;

    // Beyond the server's fields: whether the server granted this client the lock (a
    // command goes out only then), and the command awaiting its result.
    bool lockHeld = false;
    bool commandPending = false;
    quint64 commandSerial = 0;    // tells a late time-out from the current command

    bool isDigitalOnly() const { return index < 0; }
};

// What the command exchange does with the 'W','C' messages. ControlCommands implements
// it; without one the list only stores states.
class ControlMessageSink
{
public:
    virtual ~ControlMessageSink() = default;
    // 'a': a state (after the list appended or found the defined control).
    virtual void controlState(Control &control, quint16 state, quint16 flags) = 0;
    // 'j': the lock answer; holder holds the three strings in message order.
    virtual void lockAnswer(Control &control, quint16 held, const QStringList &holder) = 0;
    // 'k': the lock grant.
    virtual void lockGrant(Control &control, bool granted) = 0;
    // 'o': the ban list.
    virtual void banList(Control &control, const QStringList &bans) = 0;
    // The records are about to be freed ('n' or a data unload).
    virtual void listClearing() = 0;
    // The control at this index is about to be removed.
    virtual void controlRemoving(Control &control) = 0;
};

// The control list as the server defines it ('W','C' 'n' and 'g') and the messages of
// the command exchange ('a', 'j', 'k', 'o'), handed to the sink after they were parsed.
class ControlList : public SignalList<Control>
{
public:
    explicit ControlList(ClientLog &log);

    // One 'W','C' message; the reader stands after 'W','C'. A message is parsed whole
    // before anything changes; failures are logged as "EXCEPT #1004 ".
    void handleMessage(MessageReader &reader);

    void setSink(ControlMessageSink *sink) { m_sink = sink; }

protected:
    void aboutToClear() override;
    void aboutToRemove(Control &control) override;

private:
    ClientLog &m_log;
    ControlMessageSink *m_sink = nullptr;
};
