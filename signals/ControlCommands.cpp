/*
 * Runs the command exchange of the controls: the dialog's verbs send 'W','C' messages through the
 * wiring, and the server's answers come back through the ControlMessageSink methods (lockAnswer,
 * lockGrant, controlState, banList), which move each Control through Idle, LockRequested and Open.
 * Controls of the control list and the digital-only controls built from the digital signal list
 * share openControl and close, and m_openDigitalOnly is a short list of the opened digital-only
 * ones kept for the frequent digital state updates. Each executed command gets a serial, so its
 * single-shot timer can tell whether that same command's result is still awaited.
 */
#include "signals/ControlCommands.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/FieldCodec.h"
#include "link/SessionState.h"
#include "signals/GroupUnit.h"
#include "signals/SignalTextIndex.h"
#include "signals/TDSignalUnit.h"

#include <QTimer>

#include <algorithm>

using namespace SignalTextIndex;

ControlCommands::ControlCommands(SignalWiring &wiring, ControlList &controls, QObject *parent)
    : QObject(parent), m_wiring(wiring), m_controls(controls)
{
    // The control list hands its server messages to this object from now on; the destructor clears
    // the sink again before anything else.
    m_controls.setSink(this);
}

ControlCommands::~ControlCommands()
{
    m_controls.setSink(nullptr);
    // The windows go before the records they show.
    for (const auto &c : m_controls)
        releaseDialog(*c);
    for (const auto &c : m_digitalOnly)
        releaseDialog(*c);
}

QString ControlCommands::text(int index) const
{
    // Without a text source every text is empty.
    return m_texts ? m_texts(index) : QString();
}

bool ControlCommands::controlRight() const
{
    return m_wiring.settings && m_wiring.settings->controlAllowed;
}

bool ControlCommands::closeOnSuccess() const
{
    // A set callback wins over the configuration; with neither, the dialog closes after success.
    if (m_closeOnSuccess)
        return m_closeOnSuccess() == 1;
    return !m_wiring.config || m_wiring.config->closeOnControlSuccess == 1;
}

bool ControlCommands::fail(Error error)
{
    // Storing the error and returning false lets each verb end with a single `return fail(...)`.
    m_error = error;
    return false;
}

ControlDialog *ControlCommands::ensureDialog(Control &c)
{
    // The dialog is made lazily, once, and only with a factory; with no factory this returns null
    // and callers skip the window work.
    if (!c.dialog && m_factory)
        c.dialog.reset(m_factory->createDialog(c));
    return c.dialog.get();
}

void ControlCommands::releaseDialog(Control &c)
{
    c.dialog.reset();
}

void ControlCommands::tellClosed(const Control &c, const QString &reason)
{
    // An empty reason makes the close silent: no log line and no notice to the factory.
    if (reason.isEmpty())
        return;
    m_wiring.logLine(1, QStringLiteral("Control %1 closed: %2").arg(c.id.name, reason));
    if (m_factory)
        m_factory->controlClosed(c.id.name, reason);
}

void ControlCommands::sendLock(const Control &c, bool take)
{
    // The control index, then word 1 to take the lock or 0 to release it.
    m_wiring.send(MessageWriter{'W', 'C', 'k'}.writeWord(c.index).writeWord(take ? 1 : 0));
}

// ---------------------------------------------------------------------------------
// Verbs

Control *ControlCommands::controlFor(int controlIndex)
{
    // Existence is checked before the right, so an unknown index reports NoControl even without
    // the right; success clears the previous error.
    Control *c = m_controls.at(controlIndex);
    if (!c) {
        fail(Error::NoControl);
        return nullptr;
    }
    if (!controlRight()) {
        fail(Error::NoRight);
        return nullptr;
    }
    m_error = Error::None;
    return c;
}

bool ControlCommands::requestControl(int controlIndex)
{
    Control *c = controlFor(controlIndex);
    if (!c)
        return false;
    // From idle the server is asked who holds the lock, and its answer arrives in lockAnswer;
    // readOnly is reset so an earlier read-only view does not carry over. While the lock is
    // requested nothing is sent, and the call still reports true.
    if (c->openState == Control::Idle) {
        c->readOnly = false;
        m_wiring.send(MessageWriter{'W', 'C', 'j'}.writeWord(c->index));
    } else if (c->openState == Control::Open) {
        if (ControlDialog *d = ensureDialog(*c))
            d->fill();
    }
    return true;
}

bool ControlCommands::takeLock(int controlIndex, bool take)
{
    Control *c = controlFor(controlIndex);
    if (!c)
        return false;
    // Only an idle control sends: a release from idle goes out but the state stays idle, and a
    // control already waiting for its lock sends nothing again.
    if (c->openState == Control::Idle) {
        sendLock(*c, take);
        if (take)
            c->openState = Control::LockRequested;
    } else if (c->openState == Control::Open) {
        if (ControlDialog *d = ensureDialog(*c))
            d->fill();
    }
    return true;
}

void ControlCommands::openControl(Control &c, bool open)
{
    // Going idle here sends no lock release and emits nothing; lockGrant, which calls this on a
    // refusal, tells and emits itself.
    if (!open) {
        c.openState = Control::Idle;
        c.commandPending = false;
        if (c.dialog)
            c.dialog->hideDialog();
        return;
    }
    c.openState = Control::Open;
    // The command and result markers are reset so an earlier success cannot close the freshly
    // opened dialog; -1 means no command yet.
    c.commandedState = -1;
    c.resultReported = false;
    c.executed = false;
    c.commandPending = false;
    if (const TDSignal *d = digitalOf(c))
        c.state = quint16(d->state);
    // Each digital-only control enters the open list once, however often it is opened.
    if (c.isDigitalOnly() && std::find(m_openDigitalOnly.begin(), m_openDigitalOnly.end(), &c) == m_openDigitalOnly.end())
        m_openDigitalOnly.push_back(&c);
    if (ControlDialog *dialog = ensureDialog(c))
        dialog->fill();
    else
        m_wiring.logLine(1, QStringLiteral("Control %1 opened (no dialog)").arg(c.id.name));
    emit controlOpened(c.index, c.digitalIndex);
}

void ControlCommands::close(Control &c, bool notify, const QString &reason)
{
    // LockRequested counts as open here, so a pending request is also released.
    const bool wasOpen = c.openState != Control::Idle;
    if (wasOpen) {
        // Only a lock this client asked for or was granted is released: in read-only
        // viewing the lock is somebody else's.
        const bool ownLock = c.lockHeld || c.openState == Control::LockRequested;
        c.openState = Control::Idle;
        c.lockHeld = false;
        c.commandPending = false;
        // Digital-only controls have index -1 and are never released at the server.
        if (notify && ownLock && c.index >= 0)
            sendLock(c, false);
    }
    // With notify the dialog is hidden even when the control was already idle.
    if (notify && c.dialog)
        c.dialog->hideDialog();
    // The operator notice and controlClosed only follow a control that was not idle.
    if (wasOpen) {
        tellClosed(c, reason);
        emit controlClosed(c.index, c.digitalIndex);
    }
}

void ControlCommands::closeAll(const QString &reason)
{
    for (const auto &c : m_controls)
        close(*c, true, reason);
    // Digital-only controls close without a reason, so the operator is not told about them.
    for (const auto &c : m_digitalOnly)
        close(*c, true, QString());
}

void ControlCommands::connectionLost()
{
    const QString reason = QStringLiteral("connection to the server lost, the lock is gone");
    // Unlike close, no lock release is sent since the link is gone; digital-only controls drop
    // without a notice but still emit controlClosed.
    auto drop = [&](Control &c, bool tell) {
        const bool wasOpen = c.openState != Control::Idle;
        c.openState = Control::Idle;
        c.lockHeld = false;
        c.commandPending = false;
        if (c.dialog)
            c.dialog->hideDialog();
        if (wasOpen) {
            if (tell)
                tellClosed(c, reason);
            emit controlClosed(c.index, c.digitalIndex);
        }
    };
    for (const auto &c : m_controls)
        drop(*c, true);
    for (const auto &c : m_digitalOnly)
        drop(*c, false);
}

bool ControlCommands::execute(Control &c, int state)
{
    // The record must be the very one at its index in the list, so a digital-only control (index
    // -1) or a record left over from a reload is refused; the order of the checks decides which
    // error is reported.
    if (c.index < 0 || !m_controls.at(c.index) || m_controls.at(c.index) != &c)
        return fail(Error::NoControl);
    if (!controlRight())
        return fail(Error::NoRight);
    if (c.openState != Control::Open)
        return fail(Error::NotOpen);
    if (c.readOnly)
        return fail(Error::ReadOnly);
    if (!c.lockHeld)
        return fail(Error::NoLock);
    if (c.commandPending)
        return fail(Error::CommandPending);
    if (state != 1 && state != 2)
        return fail(Error::BadState);
    m_error = Error::None;
    // Built before commandedState is set, from the current state, e.g. name, current state text, "
    // -> ", commanded state text.
    const QString description = commandDescription(c, state);
    m_wiring.send(MessageWriter{'W', 'C', 'a'}.writeWord(c.index).writeWord(state));
    c.commandedState = state;
    c.resultReported = false;
    c.executed = false;
    c.commandPending = true;
    // The serial ties the timer to this command: if command 3 was answered and command 4 is
    // pending, the timer of 3 finds no pending control with serial 3 and does nothing.
    const quint64 serial = m_nextSerial++;
    c.commandSerial = serial;
    m_wiring.send(MessageWriter{'l', 'C'}.writeWord(1).writeString(QStringLiteral("Control")).writeString(description));
    m_wiring.logLine(1, QStringLiteral("Control command: ") + description);
    if (c.dialog)
        c.dialog->commandSent();
    // With this as the context object, the timer does not run once the object is destroyed.
    QTimer::singleShot(m_resultTimeoutMs, this, [this, serial] { resultTimedOut(serial); });
    return true;
}

void ControlCommands::resultTimedOut(quint64 serial)
{
    // Only the control list is searched, since execute refuses digital-only controls.
    Control *found = nullptr;
    for (const auto &c : m_controls)
        if (c->commandPending && c->commandSerial == serial)
            found = c.get();
    if (!found)
        return;
    Control &c = *found;
    c.commandPending = false;
    // Rounded up to whole seconds: 30000 ms gives 30, 1500 gives 2, 1 gives 1.
    const int seconds = (m_resultTimeoutMs + 999) / 1000;
    m_wiring.logLine(1, QStringLiteral("Control %1: no result within %2 s").arg(c.id.name).arg(seconds));
    if (c.openState == Control::Open && c.dialog) {
        c.dialog->showResultTimeout(seconds);
        // Commands come back only when no ban stands, the lock is held and the view is not
        // read-only, the same rule as in stateUpdate and banList.
        if (c.banTexts.isEmpty() && c.lockHeld && !c.readOnly)
            c.dialog->setCommandsEnabled(true);
    }
}

bool ControlCommands::forbid(Control &c, const QString &comment)
{
    if (c.index < 0)
        return fail(Error::NoControl);
    if (!controlRight())
        return fail(Error::NoRight);
    m_error = Error::None;
    // Words: index, 0 (forbid), 0, then the comment.
    m_wiring.send(MessageWriter{'W', 'C', 'o'}.writeWord(c.index).writeWord(0).writeWord(0).writeString(comment));
    return true;
}

bool ControlCommands::liftBan(Control &c, int position)
{
    if (c.index < 0)
        return fail(Error::NoControl);
    if (!controlRight())
        return fail(Error::NoRight);
    // The position is checked against the bans last received in banList.
    if (position < 0 || position >= c.banTexts.size())
        return fail(Error::NoBan);
    m_error = Error::None;
    // Words: index, 1 (lift), the ban position, then an empty comment.
    m_wiring.send(MessageWriter{'W', 'C', 'o'}.writeWord(c.index).writeWord(1).writeWord(position).writeString(QString()));
    return true;
}

void ControlCommands::chooseReadOnly(Control &c)
{
    // The control opens without a lock request; readOnly keeps execute refusing, and because
    // lockHeld is false close releases nothing.
    c.readOnly = true;
    c.lockHeld = false;
    openControl(c, true);
}

void ControlCommands::chooseTakeOver(Control &c)
{
    // Goes through takeLock, so the request is sent only from idle.
    takeLock(c.index, true);
}

void ControlCommands::requestInformation(const Control &c)
{
    // The information request needs no control right, unlike the two toggles below.
    if (const TDSignal *d = digitalOf(c); d && m_wiring.digital)
        m_wiring.digital->sendInfoRequest(*d);
}

void ControlCommands::toggleMeasurement(const Control &c)
{
    if (const TDSignal *d = digitalOf(c); d && m_wiring.digital && controlRight())
        m_wiring.digital->sendMeasurementToggle(*d);
}

void ControlCommands::togglePseudo(const Control &c)
{
    if (const TDSignal *d = digitalOf(c); d && m_wiring.digital && controlRight())
        m_wiring.digital->sendPseudoToggle(*d);
}

void ControlCommands::showObjectHistory(const Control &c)
{
    if (m_wiring.objectHistory)
        m_wiring.objectHistory->showObjectHistory(c.objectNumber, c.id.name);
}

// ---------------------------------------------------------------------------------
// Texts

TDSignal *ControlCommands::digitalOf(const Control &c) const
{
    return m_wiring.digital ? m_wiring.digital->at(c.digitalIndex) : nullptr;
}

QString ControlCommands::stateText(const Control &c, int state) const
{
    if (const TDSignal *d = digitalOf(c))
        return TDSignalList::stateText(*d, state, m_wiring.settings);
    // Without a digital signal the text comes from a default-constructed signal.
    TDSignal none;
    return TDSignalList::stateText(none, state, m_wiring.settings);
}

ControlCommands::StateColour ControlCommands::stateColour(const Control &c) const
{
    // Controls of the control list compare their own state with the normal state; digital-only
    // ones use the signal.
    if (!c.isDigitalOnly())
        return c.state == c.normalState ? StateColour::Green : StateColour::Red;
    const TDSignal *d = digitalOf(c);
    if (!d)
        return StateColour::Black;
    if (d->state == qint16(d->normalState))
        return StateColour::Green;
    // Red only when both the state and the normal state are 1 or 2: normal 2 and state 1 is red,
    // state 0 or 3 is black.
    const auto endPosition = [](int s) { return s == 1 || s == 2; };
    if (endPosition(d->state) && endPosition(d->normalState))
        return StateColour::Red;
    return StateColour::Black;
}

ControlCommands::StateColour ControlCommands::commandedColour(const Control &c, int state) const
{
    return state == c.normalState ? StateColour::Green : StateColour::Red;
}

QString ControlCommands::typeText(const Control &c) const
{
    QString t;
    if (const TDSignal *d = digitalOf(c)) {
        if (d->calculated)
            t = u'(' + text(TextCalculated) + QStringLiteral(") ");
        if (d->pseudoMode == 0)
            t = u'(' + text(TextPseudoSignal) + u')';
        else if (d->pseudoMode == 1)
            t = u'(' + text(TextTempPseudo) + u')';
    }
    // The read-only mark is appended after any signal type text.
    if (c.readOnly)
        t += u' ' + text(TextReadOnly);
    return t;
}

QString ControlCommands::placeText(const Control &c) const
{
    const TDSignal *d = digitalOf(c);
    if (!d)
        return QString();
    // Without a station list the name is empty but both separators remain.
    const QString station = m_wiring.stations ? m_wiring.stations->nameOf(d->id.stationId) : QString();
    return station + QStringLiteral(" | ") + d->voltageClass + QStringLiteral(" | ") + d->bay;
}

QString ControlCommands::commandDescription(const Control &c, int state) const
{
    return c.id.name + u' ' + stateText(c, c.state) + QStringLiteral(" -> ") + stateText(c, state);
}

bool ControlCommands::otherGroup(const Control &c) const
{
    const TDSignal *d = digitalOf(c);
    if (!d || !m_wiring.settings)
        return false;
    // Group -1 means the operator is limited to no group, so no signal counts as another group's.
    const int group = m_wiring.settings->operatorGroupId;
    return group != -1 && group != d->id.groupId;
}

QStringList ControlCommands::informationLines(const TDSignal &s, const DigitalInfoRecord &r) const
{
    const auto line = [this](int label, const QString &value) { return text(label) + QStringLiteral(": ") + value; };
    const auto yesNo = [this](bool yes) { return text(yes ? TextYes : TextNo); };
    const auto time = [this](const vantatime &t) {
        return m_wiring.timeFormats ? t.dateTimeText(*m_wiring.timeFormats, false, false) : QString();
    };
    QStringList out;
    out << line(TextId, QString::number(r.number));
    out << line(TextSubstation, m_wiring.stations ? m_wiring.stations->nameOf(r.stationId) : QString());
    out << line(TextUserGroup, m_groups ? m_groups->nameOf(r.groupId) : QString());
    out << line(TextName, r.name);
    out << line(TextNormalStatus, TDSignalList::stateText(s, r.normalState, m_wiring.settings));
    // Pseudo reads "yes" when the record's pseudo field is 0.
    out << line(TextPseudo, yesNo(r.pseudo == 0));
    out << line(TextSaveMeasurements, yesNo(r.saveMeasurements != 0));
    out << line(TextPriority, QString::number(r.priority));
    out << line(TextLastChanged, time(r.lastChanged));
    out << line(TextLastControlled, time(r.lastControlled));
    out << line(TextCommunicationError, yesNo(r.status & 0x0002));
    out << line(TextNotTopical, yesNo(r.status & 0x8000));
    out << line(TextInvalid, yesNo(r.status & 0x0200));
    out << line(TextAtObject, QString::number(r.atObject));
    out << line(TextAtController, QString::number(r.atController));
    out << QStringLiteral("Alarm: ") + yesNo(r.alarm & 0x01);
    return out;
}

// ---------------------------------------------------------------------------------
// Messages from the server

void ControlCommands::controlState(Control &c, quint16 state, quint16 flags)
{
    // A reported result is recorded only for a defined control whose flags carry Succeeded.
    if (c.defined && (flags & Control::Succeeded))
        c.resultReported = true;
    stateUpdate(c, state, flags, true);
}

void ControlCommands::stateUpdate(Control &c, int state, quint16 flags, bool showResult)
{
    // State and flags are stored even when the control is not open.
    c.state = quint16(state);
    c.flags = flags;
    if (c.openState != Control::Open)
        return;
    // Only the state message (showResult true) ends the wait on a result flag; digital updates
    // never do.
    if (showResult && (flags & Control::ResultFlags))
        c.commandPending = false;
    ControlDialog *d = c.dialog.get();
    // Closing needs Succeeded, the reported result and the digital signal's Executed bit together;
    // executed is set in digitalStateChanged and resultReported in controlState, so either may
    // arrive first.
    if ((flags & Control::Succeeded) && c.resultReported && c.executed) {
        c.commandPending = false;
        if (d)
            d->showState(state, flags, true);
        if (closeOnSuccess())
            close(c, true);
        return;
    }
    if (!d)
        return;
    d->showState(state, flags, showResult);
    if (c.banTexts.isEmpty() && c.lockHeld && !c.readOnly && !c.commandPending)
        d->setCommandsEnabled(true);
}

void ControlCommands::lockAnswer(Control &c, quint16 held, const QStringList &holder)
{
    // Nobody holds the control: the lock is asked for at once instead of putting the question to
    // the operator.
    if (held == 0) {
        takeLock(c.index, true);
        return;
    }
    if (c.openState == Control::Open && c.lockHeld)
        return;   // a late answer: this client holds the lock by now
    // Otherwise the operator chooses between read-only viewing and taking over (chooseReadOnly or
    // chooseTakeOver).
    m_wiring.logLine(1, QStringLiteral("Control %1 is held: %2").arg(c.id.name, holder.join(QStringLiteral(" / "))));
    if (ControlDialog *d = ensureDialog(c))
        d->showLockQuestion(holder);
}

void ControlCommands::lockGrant(Control &c, bool granted)
{
    if (granted) {
        // A repeated grant for an open control with the lock is ignored.
        if (c.openState == Control::Open && c.lockHeld)
            return;
        if (c.openState != Control::LockRequested) {
            // Nobody here waits for this lock (the dialog was closed meanwhile): it is
            // handed back at once rather than kept without a window.
            m_wiring.logLine(1, QStringLiteral("Control %1: lock granted but not requested, released").arg(c.id.name));
            sendLock(c, false);
            return;
        }
        c.lockHeld = true;
        c.readOnly = false;
        openControl(c, true);
        return;
    }
    // On a refusal or withdrawal the control goes idle and the dialog hides; the notice and
    // controlClosed come only if it was waiting or open.
    const bool hadLock = c.lockHeld;
    const bool wasWaiting = c.openState != Control::Idle;
    c.lockHeld = false;
    openControl(c, false);
    if (wasWaiting) {
        tellClosed(c, hadLock ? QStringLiteral("the server withdrew the lock (taken over by another operator)")
                              : QStringLiteral("the server refused the lock"));
        emit controlClosed(c.index, c.digitalIndex);
    }
}

void ControlCommands::banList(Control &c, const QStringList &bans)
{
    // The list is replaced as a whole; the forbidden display is shown for an empty list and
    // switched off with the first ban.
    c.banTexts.clear();
    const bool open = c.openState == Control::Open && c.dialog;
    if (open) {
        c.dialog->setForbiddenDisplay(true);
        // Commands come back only when no ban remains and no command waits.
        if (bans.isEmpty() && c.lockHeld && !c.readOnly && !c.commandPending)
            c.dialog->setCommandsEnabled(true);
    }
    for (const QString &b : bans) {
        c.banTexts << b;
        if (open) {
            c.dialog->setForbiddenDisplay(false);
            c.dialog->addBan(b);
        }
    }
}

void ControlCommands::listClearing()
{
    const QString reason = QStringLiteral("the control list was reloaded");
    // Dialogs are released after closing; the digital-only list is dropped and rebuilt by
    // openDigitalOnlyDialog when next needed.
    for (const auto &c : m_controls) {
        close(*c, true, reason);
        releaseDialog(*c);
    }
    for (const auto &c : m_digitalOnly) {
        close(*c, true);
        releaseDialog(*c);
    }
    m_digitalOnly.clear();
    m_openDigitalOnly.clear();
}

void ControlCommands::controlRemoving(Control &c)
{
    close(c, true, QStringLiteral("the signal was deleted"));
    releaseDialog(c);
}

// ---------------------------------------------------------------------------------
// SignalControlPort

void ControlCommands::buildDigitalOnlyList()
{
    // Earlier digital-only controls are closed and freed before the list is rebuilt.
    for (const auto &c : m_digitalOnly) {
        close(*c, true);
        releaseDialog(*c);
    }
    m_digitalOnly.clear();
    m_openDigitalOnly.clear();
    if (!m_wiring.digital)
        return;
    const bool right = controlRight();
    for (const auto &s : *m_wiring.digital) {
        // With the control right, signals that have a control are left to the control list;
        // without it, every digital signal gets a digital-only control.
        if (s->controlIndex != -1 && right)
            continue;
        auto c = std::make_unique<Control>();
        c->id = s->id;
        c->index = -1;
        c->digitalIndex = qint16(s->index);
        c->normalState = s->normalState;
        c->defined = true;
        m_digitalOnly.push_back(std::move(c));
    }
    m_wiring.logLine(2, QStringLiteral("TControlUnit: digital-only controls ") + QString::number(m_digitalOnly.size()));
}

bool ControlCommands::digitalOnlyListStale() const
{
    for (const auto &c : m_digitalOnly) {
        const TDSignal *d = digitalOf(*c);
        // Stale when a stored digital index points at no signal or at another signal number, as
        // after signals were removed.
        if (!d || d->id.number != c->id.number)
            return true;
    }
    return false;
}

void ControlCommands::openDigitalOnlyDialog(int digitalIndex)
{
    if (m_digitalOnly.empty() || digitalOnlyListStale())
        buildDigitalOnlyList();
    bool opened = false;
    // Every matching entry is opened; when none matches, a control is created for the signal
    // below.
    for (const auto &c : m_digitalOnly) {
        if (c->digitalIndex == digitalIndex) {
            openControl(*c, true);
            opened = true;
        }
    }
    if (opened)
        return;
    const TDSignal *s = m_wiring.digital ? m_wiring.digital->at(digitalIndex) : nullptr;
    // No digital-only control is made for a signal whose control the operator may use through the
    // control list.
    if (!s || (s->controlIndex >= 0 && controlRight()))
        return;
    auto c = std::make_unique<Control>();
    c->id = s->id;
    c->index = -1;
    c->digitalIndex = qint16(digitalIndex);
    c->normalState = s->normalState;
    c->defined = true;
    m_digitalOnly.push_back(std::move(c));
    openControl(*m_digitalOnly.back(), true);
}

bool ControlCommands::closeVisibleDialogs(int digitalIndex)
{
    bool closed = false;
    // In each list only the first visible dialog of the signal is closed; the result tells whether
    // any was.
    const auto closeFirst = [&](auto &&range) {
        for (const auto &c : range) {
            if (c->digitalIndex != digitalIndex || !c->dialog || !c->dialog->isVisible())
                continue;
            // The lock is handed back too: the control is asked for again afresh.
            close(*c, true);
            c->dialog->hideDialog();
            closed = true;
            return;
        }
    };
    closeFirst(m_controls);
    closeFirst(m_digitalOnly);
    return closed;
}

void ControlCommands::digitalStateChanged(int controlIndex, int state, int status)
{
    Control *c = m_controls.at(controlIndex);
    if (!c)
        return;
    // The Executed bit is latched until openControl resets it; the flags stay those of the last
    // state message.
    if (status & TDSignal::Executed)
        c->executed = true;
    stateUpdate(*c, state, c->flags, false);
}

void ControlCommands::digitalSignalChanged(int digitalIndex)
{
    const TDSignal *d = m_wiring.digital ? m_wiring.digital->at(digitalIndex) : nullptr;
    if (!d)
        return;
    // Only the open ones are looked at: this runs on every digital state update.
    std::erase_if(m_openDigitalOnly, [](const Control *c) { return c->openState != Control::Open; });
    for (Control *c : m_openDigitalOnly) {
        if (c->digitalIndex != digitalIndex)
            continue;
        c->state = quint16(d->state);
        if (c->dialog)
            c->dialog->showState(d->state, 0, false);
    }
}

Control *ControlCommands::controlOfSignal(const TDSignal &s) const
{
    // With the right the control list entry is preferred; otherwise, or when there is none, a
    // digital-only control of that signal.
    if (controlRight())
        if (Control *c = m_controls.at(s.controlIndex))
            return c;
    for (const auto &c : m_digitalOnly)
        if (c->digitalIndex == s.index)
            return c.get();
    return nullptr;
}

void ControlCommands::measurementAllowedChanged(const TDSignal &s)
{
    if (Control *c = controlOfSignal(s); c && c->dialog)
        c->dialog->setMeasurementAllowed(s.measurementAllowed != 0);
}

void ControlCommands::showDigitalInformation(const TDSignal &s, const DigitalInfoRecord &record)
{
    Control *c = controlOfSignal(s);
    if (!c || c->openState != Control::Open || !c->dialog)
        return;
    c->dialog->showInformation(informationLines(s, record));
}

std::vector<int> ControlCommands::removeControlsOf(int digitalIndex)
{
    std::vector<int> removed;
    for (const auto &c : m_controls)
        if (c->digitalIndex == digitalIndex)
            removed.push_back(c->index);
    // The collected indices are removed in reverse of the order they were gathered, so the highest
    // goes first when the list runs in index order.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        m_controls.remove(*it);
    for (auto it = m_digitalOnly.begin(); it != m_digitalOnly.end();) {
        if ((*it)->digitalIndex == digitalIndex) {
            // Dropped from the open list before the record is freed, so no pointer outlives it.
            std::erase(m_openDigitalOnly, it->get());
            close(**it, true);
            releaseDialog(**it);
            it = m_digitalOnly.erase(it);
        } else {
            ++it;
        }
    }
    // Digital indices above the removed signal shift down by one: with 5 removed, 7 becomes 6. The
    // removed control indices are returned.
    for (const auto &c : m_controls)
        if (c->digitalIndex > digitalIndex)
            --c->digitalIndex;
    for (const auto &c : m_digitalOnly)
        if (c->digitalIndex > digitalIndex)
            --c->digitalIndex;
    return removed;
}
