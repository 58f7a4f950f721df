#pragma once

#include "signals/SignalPorts.h"
#include "signals/TControlUnit.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class groupClass;
class TDSignal;

// Where the control dialogs come from, and how the operator learns that a control was
// closed under the dialog (lost connection, logout, schema change, refused lock).
class ControlDialogFactory
{
public:
    virtual ~ControlDialogFactory() = default;
    virtual ControlDialog *createDialog(Control &control) = 0;
    virtual void controlClosed(const QString &controlName, const QString &reason) = 0;
};

// The command exchange of the controls: the lock question, taking and releasing the
// lock, the confirmed command with its record in the server's log, the state and result
// that come back, the bans, and the digital-only controls of signals without a control
// (or of an operator without the control right). Each verb returns whether it acted and
// leaves the reason in lastError().
//
// Safety rules kept here, whatever the window does: a command goes out only for an open
// control whose lock the server granted to this client, never in read-only viewing, and
// only once until its result (or its time-out) is in; every lock this client asked for
// or holds is released when the control closes; a result that does not come back within
// resultTimeoutMs() is shown as a time-out.
class ControlCommands : public QObject, public SignalControlPort, public ControlMessageSink
{
    Q_OBJECT
public:
    enum class Error {
        None,
        NoRight,           // the operator has no control right
        NoControl,         // negative index or no such control
        Busy,              // not idle: lock requested or open already
        NotOpen,           // the control is not open
        ReadOnly,          // watching only
        NoLock,            // the server did not grant the lock
        CommandPending,    // the previous command's result is awaited
        BadState,          // commands go to state 1 or 2 only
        NoBan,             // no ban at that position
    };
    enum class StateColour { Green, Red, Black };

    ControlCommands(SignalWiring &wiring, ControlList &controls, QObject *parent = nullptr);
    ~ControlCommands() override;

    void setDialogFactory(ControlDialogFactory *factory) { m_factory = factory; }
    void setTextSource(std::function<QString(int)> texts) { m_texts = std::move(texts); }
    void setGroups(const groupClass *groups) { m_groups = groups; }
    // closeOnControlSuccess: 1 closes the dialog after a successful command.
    void setCloseOnSuccess(std::function<int()> value) { m_closeOnSuccess = std::move(value); }
    // 0: the time-out runs at the event loop's next pass (tests that must not wait).
    void setResultTimeoutMs(int ms) { m_resultTimeoutMs = ms >= 0 ? ms : 1; }
    int resultTimeoutMs() const { return m_resultTimeoutMs; }

    ControlList &controls() const { return m_controls; }
    SignalWiring &wiring() const { return m_wiring; }
    const std::vector<std::unique_ptr<Control>> &digitalOnly() const { return m_digitalOnly; }
    Error lastError() const { return m_error; }
    QString text(int index) const;
    bool controlRight() const;

    // ---- Verbs ------------------------------------------------------------------
    // Request control: idle → 'W','C','j' (who holds it?); open → its dialog shown.
    bool requestControl(int controlIndex) override;
    // Take (or release) the lock: idle → 'W','C','k'; taking marks the lock requested.
    bool takeLock(int controlIndex, bool take);
    // Opens the control (granted, or read-only viewing) and fills its dialog; open
    // false only goes idle and hides the dialog.
    void openControl(Control &control, bool open);
    // The dialog closed (or the model closes it): idle, and with notify the lock this
    // client asked for or holds is released at the server and the dialog hidden. A
    // reason is told to the operator.
    void close(Control &control, bool notify, const QString &reason = QString());
    // Every control of both lists (logout).
    void closeAll(const QString &reason = QString());
    // The link is gone: every control goes idle without a message, the dialogs hide and
    // say why.
    void connectionLost();
    // The operator confirmed: 'W','C','a' and the 'l','C' record.
    bool execute(Control &control, int state);
    // Forbid with a comment ('W','C','o' 0); lift the ban at a position ('W','C','o' 1).
    bool forbid(Control &control, const QString &comment);
    bool liftBan(Control &control, int position);
    // The lock question's answers.
    void chooseReadOnly(Control &control);
    void chooseTakeOver(Control &control);
    // The digital signal's messages (information, measurement, pseudo toggle).
    void requestInformation(const Control &control);
    void toggleMeasurement(const Control &control);
    void togglePseudo(const Control &control);
    void showObjectHistory(const Control &control);

    // ---- Texts ------------------------------------------------------------------
    TDSignal *digitalOf(const Control &control) const;
    QString stateText(const Control &control, int state) const;
    StateColour stateColour(const Control &control) const;
    StateColour commandedColour(const Control &control, int state) const;
    QString typeText(const Control &control) const;
    QString placeText(const Control &control) const;   // station | voltage class | bay
    // The 'l','C' description: name, current state text, " -> ", commanded state text.
    QString commandDescription(const Control &control, int state) const;
    QStringList informationLines(const TDSignal &signal, const DigitalInfoRecord &record) const;
    bool otherGroup(const Control &control) const;
    bool closeOnSuccess() const;

    // ---- SignalControlPort -------------------------------------------------------
    bool closeVisibleDialogs(int digitalIndex) override;
    void openDigitalOnlyDialog(int digitalIndex) override;
    void digitalStateChanged(int controlIndex, int state, int status) override;
    void digitalSignalChanged(int digitalIndex) override;
    void measurementAllowedChanged(const TDSignal &signal) override;
    std::vector<int> removeControlsOf(int digitalIndex) override;
    void showDigitalInformation(const TDSignal &signal, const DigitalInfoRecord &record) override;

    // ---- ControlMessageSink -----------------------------------------------------
    void controlState(Control &control, quint16 state, quint16 flags) override;
    void lockAnswer(Control &control, quint16 held, const QStringList &holder) override;
    void lockGrant(Control &control, bool granted) override;
    void banList(Control &control, const QStringList &bans) override;
    void listClearing() override;
    void controlRemoving(Control &control) override;

    // The state update of a control (the state message, or the digital signal's).
    void stateUpdate(Control &control, int state, quint16 flags, bool showResult);
    // Builds the digital-only list (once; again when the digital list changed under it).
    void buildDigitalOnlyList();

signals:
    // A control was opened or closed (the window list and tests follow it).
    void controlOpened(int controlIndex, int digitalIndex);
    void controlClosed(int controlIndex, int digitalIndex);

private:
    bool fail(Error error);
    // The control at a control list index when the operator may control (else null,
    // with the error).
    Control *controlFor(int controlIndex);
    ControlDialog *ensureDialog(Control &control);
    void releaseDialog(Control &control);
    void tellClosed(const Control &control, const QString &reason);
    void resultTimedOut(quint64 serial);
    Control *controlOfSignal(const TDSignal &signal) const;
    bool digitalOnlyListStale() const;
    void sendLock(const Control &control, bool take);

    SignalWiring &m_wiring;
    ControlList &m_controls;
    std::vector<std::unique_ptr<Control>> m_digitalOnly;
    std::vector<Control *> m_openDigitalOnly;   // opened digital-only controls (may have closed since)
    ControlDialogFactory *m_factory = nullptr;
    std::function<QString(int)> m_texts;
    std::function<int()> m_closeOnSuccess;
    const groupClass *m_groups = nullptr;
    int m_resultTimeoutMs = 30000;
    quint64 m_nextSerial = 1;
    Error m_error = Error::None;
};
