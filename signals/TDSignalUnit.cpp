/*
 * Handles the server's 'W','D' digital-signal messages and turns each signal's state into a
 * display code written to the movie variables of its bound elements. handleMessage reads the
 * sub-code, sends deletion and information records to handlers with their own error tags, and
 * parses the rest inside one try block. A state goes through stateUpdate, which may close and
 * reopen a control dialog, and then displayUpdate, which stores the changes and writes variables
 * only when something changed or the update is forced. The control commands, alarm list, query
 * view, player and bindings are reached through the SignalWiring, each skipped when null, and
 * deleting a signal renumbers the control indices of the others.
 */
#include "signals/TDSignalUnit.h"

#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/SessionState.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/MoviePlayer.h"
#include "signals/SignalText.h"
#include "signals/TASignalUnit.h"
#include "signals/TIdUnit.h"

#include <algorithm>

namespace {

// The tag carries the error number that precedes the exception text in the log.
QString except(const char *tag, const std::exception &e)
{
    return QLatin1String(tag) + QString::fromUtf8(e.what());
}

} // namespace

TDSignalList::TDSignalList(SignalWiring &wiring)
    : SignalList<TDSignal>(SignalKind::Digital, QStringLiteral("TDSignalUnit: add ")), m_wiring(wiring)
{
}

// ---------------------------------------------------------------------------------
// Messages from the server

void TDSignalList::handleMessage(MessageReader &r)
{
    char sub = 0;
    // The sub-code is read in its own try block so that 'd' and 'o', which catch and log their own
    // errors under other tags, are dispatched outside the #1002 handler.
    try {
        sub = r.readChar();
    } catch (const std::exception &e) {
        m_wiring.logLine(0, except("EXCEPT #1002 ", e));
        return;
    }
    if (sub == 'd') {
        handleDeletion(r);
        return;
    }
    if (sub == 'o') {
        handleInformation(r);
        return;
    }
    try {
        switch (sub) {
        case 'a': {
            const int index = r.readUWord();
            const qint16 state = r.readWord();
            const quint16 status = r.readUWord();
            const quint16 pseudoMode = r.readUWord();
            const qint16 controlIndex = r.readWord();
            const quint16 quality = r.readUWord();
            TDSignal *s = nullptr;
            // An index beyond size plus one is ignored without a log line.
            if (index < size()) {
                s = at(index);
            } else if (index == size()) {
                // A state for the next index appends an unnamed signal.
                s = append();
                s->defined = true;
            } else {
                return;
            }
            // A record that exists but has not been defined yet takes no states; this is logged in
            // debug mode only.
            if (!s->defined) {
                if (m_wiring.debug())
                    m_wiring.logLine(2, QStringLiteral("DSignal ") + QString::number(index)
                                            + QStringLiteral(" not readytouse"));
                return;
            }
            stateUpdate(*s, state, status, pseudoMode, controlIndex, quality);
            return;
        }
        case 'n': {
            const int count = r.readUWord();
            startLoading(count);
            if (m_wiring.debug())
                m_wiring.logLine(2, QStringLiteral("TDSignalUnit: ") + QString::number(size()));
            return;
        }
        case 'g':
            handleDefinition(r);
            return;
        // Changing the allowed flag forces a refresh, so the measurement-forbidden display bit
        // reaches the movie before the control commands are told.
        case '1': {
            const int index = r.readUWord();
            const quint16 allowed = r.readUWord();
            TDSignal *s = at(index);
            if (!s)
                return;
            s->measurementAllowed = allowed;
            refresh(*s);
            if (m_wiring.controls)
                m_wiring.controls->measurementAllowedChanged(*s);
            return;
        }
        // The word is read and discarded so the message is consumed.
        case 'c':
            r.readUWord();
            return;
        case 'b': {
            const quint16 row = r.readUWord();
            const vantatime time = readTime(r);
            if (m_wiring.queries)
                m_wiring.queries->setQueryTime(true, row, time);
            return;
        }
        case 'l':
            handleQueryRow(r);
            return;
        default:
            return;
        }
    } catch (const std::exception &e) {
        m_wiring.logLine(0, except("EXCEPT #1002 ", e));
    }
}

void TDSignalList::handleDefinition(MessageReader &r)
{
    const int index = r.readUWord();
    const qint16 controlIndex = r.readWord();
    TId id = readId(r);
    const quint16 pseudoMode = r.readUWord();
    const quint16 measurementAllowed = r.readUWord();
    const quint16 priority = r.readUWord();
    QString onText = r.readString();
    QString offText = r.readString();
    QString text1 = r.readString();
    QString text2 = r.readString();
    const bool calculated = r.readByte() == 1;
    const quint16 normalState = r.readUWord();
    QString bay = r.readString();
    QString voltageClass = r.readString();

    // Empty texts: the operator settings' event type names 10 and 11 for the commands,
    // the default state texts for the states.
    if (const OperatorSettings *os = m_wiring.settings) {
        if (onText.isEmpty())
            onText = os->eventTypeNames[10];
        if (offText.isEmpty())
            offText = os->eventTypeNames[11];
        if (text1.isEmpty())
            text1 = os->digitalDefaultText1;
        if (text2.isEmpty())
            text2 = os->digitalDefaultText2;
    }
    // Every field is parsed before define runs, so a short message throws before the record
    // changes.
    define(index, [&](TDSignal &s) {
        s.controlIndex = controlIndex;
        s.id = std::move(id);
        s.pseudoMode = pseudoMode;
        s.measurementAllowed = measurementAllowed;
        s.priority = priority;
        s.onCommandText = std::move(onText);
        s.offCommandText = std::move(offText);
        s.stateText1 = std::move(text1);
        s.stateText2 = std::move(text2);
        s.calculated = calculated;
        s.normalState = normalState;
        s.bay = std::move(bay);
        s.voltageClass = std::move(voltageClass);
    });
}

void TDSignalList::handleQueryRow(MessageReader &r)
{
    DigitalQueryRow row;
    row.row = r.readUWord();
    row.id = readId(r);
    row.station = r.readString();
    // Three words are skipped and not kept in the row.
    r.readUWord();
    r.readUWord();
    r.readUWord();
    row.pseudoMode = r.readUWord();
    row.statusText = r.readString();
    row.normalStatusText = r.readString();
    row.calculated = r.readByte() != 0;
    row.comment = TASignalList::readQueryComment(r);
    // Priority, bay and voltage class are read only from server version number 5280010 on; without
    // a known version the row ends after the comment.
    if (m_wiring.version && m_wiring.version->serverVersionNumber >= 5280010) {
        row.priority = r.readUWord();
        row.bay = r.readString();
        row.voltageClass = r.readString();
    }
    if (m_wiring.queries)
        m_wiring.queries->addDigitalRow(row);
}

void TDSignalList::handleInformation(MessageReader &r)
{
    // Parse failures log #0016 and show nothing; failures while showing the record log #0017.
    DigitalInfoRecord rec;
    try {
        rec.number = r.readInt();
        rec.stationId = r.readInt();
        rec.groupId = r.readInt();
        rec.name = r.readString();
        rec.normalState = r.readUWord();
        rec.pseudo = r.readUWord();
        rec.saveMeasurements = r.readUWord();
        rec.priority = r.readUWord();
        rec.lastChanged = readTime(r);
        rec.lastControlled = readTime(r);
        rec.status = r.readUWord();
        rec.atObject = r.readInt();
        rec.atController = r.readInt();
        rec.alarm = r.readByte();
    } catch (const std::exception &e) {
        m_wiring.logLine(0, except("EXCEPT #0016 ", e));
        return;
    }
    try {
        // The record is matched by signal number, not index; an unknown number shows nothing.
        const TDSignal *s = withNumber(rec.number);
        if (s && m_wiring.controls)
            m_wiring.controls->showDigitalInformation(*s, rec);
    } catch (const std::exception &e) {
        m_wiring.logLine(0, except("EXCEPT #0017 ", e));
    }
}

void TDSignalList::handleDeletion(MessageReader &r)
{
    int index = -1;
    try {
        index = r.readUWord();
    } catch (const std::exception &e) {
        m_wiring.logLine(0, except("EXCEPT #0025_3 ", e));
        return;
    }
    removeSignal(index);
}

// ---------------------------------------------------------------------------------
// State update

void TDSignalList::stateUpdate(TDSignal &s, qint16 state, quint16 status, quint16 pseudoMode, qint16 controlIndex,
                               quint16 quality)
{
    // A control dialog showing this signal goes idle when the signal's pseudo mode or
    // control changes under it; the update is then forced and control is asked again.
    bool closedDialog = false;
    // Dialogs are closed only when pseudo mode or control index differs from the stored values and
    // control commands exist.
    if ((pseudoMode != s.pseudoMode || controlIndex != s.controlIndex) && m_wiring.controls)
        closedDialog = m_wiring.controls->closeVisibleDialogs(s.index);
    // displayUpdate runs before the new control index is stored, so its digitalStateChanged still
    // reaches the old control; a closed dialog forces the update.
    displayUpdate(s, state, status, pseudoMode, quality, closedDialog);
    if (closedDialog) {
        s.controlIndex = controlIndex;
        // s.pseudoMode already holds the new mode here; when no control can be requested and the
        // mode is not 1, a digital-only dialog opens instead.
        if (!m_wiring.controls->requestControl(controlIndex) && s.pseudoMode != 1)
            m_wiring.controls->openDigitalOnlyDialog(s.index);
    } else if (controlIndex != s.controlIndex) {
        // The server's control index is the truth also while no dialog is open: later
        // states must reach the right control.
        s.controlIndex = controlIndex;
    }
}

quint16 TDSignalList::displayBits(const TDSignal &s, quint16 status)
{
    quint16 d = status & 0x9202;
    // An invalid or not topical status without a communication error is shown as a communication
    // error.
    if ((status & (TDSignal::Invalid | TDSignal::NotTopical)) && !(status & TDSignal::CommunicationError))
        d |= TDSignal::CommunicationError;
    // The forbidden bit comes from the record's allowed flag, not from the status word.
    if (s.measurementAllowed == 0)
        d |= TDSignal::MeasurementForbidden;
    return d;
}

int TDSignalList::displayCode(const TDSignal &s, quint16 d)
{
    // Reads the stored state, pseudo mode, status and quality, so it must run after displayUpdate
    // stored them. Example: state 1, Topical clear (+4), pseudoMode 2 (+0), communication error
    // (+8) gives 13.
    int c = s.state;
    if (!(d & TDSignal::Topical))
        c += 4;
    if (s.pseudoMode < 2)
        c += 32;
    if (d & TDSignal::CommunicationError)
        c += 8;
    if (d & TDSignal::MeasurementForbidden)
        c += 16;
    if (s.status & TDSignal::Invalid)
        c += 64;
    if (d & TDSignal::NotTopical)
        c += 128;
    // A state of bad quality is marked invalid once.
    if (!(s.quality & TDSignal::QualityValid) && !(c & 64))
        c += 64;
    return c;
}

void TDSignalList::displayUpdate(TDSignal &s, qint16 state, quint16 status, quint16 pseudoMode, quint16 quality,
                                 bool forced)
{
    // Each field is compared and stored; the allowed flag is compared with lastMeasurementAllowed
    // because the '1' message writes measurementAllowed directly.
    bool changed = false;
    if (state != s.state) {
        s.state = state;
        changed = true;
    }
    if (pseudoMode != s.pseudoMode) {
        s.pseudoMode = pseudoMode;
        changed = true;
    }
    if (quality != s.quality) {
        s.quality = quality;
        changed = true;
    }
    if (status != s.status) {
        s.status = status;
        changed = true;
    }
    if (qint32(s.measurementAllowed) != s.lastMeasurementAllowed) {
        s.lastMeasurementAllowed = s.measurementAllowed;
        changed = true;
    }
    // A pending refresh forces exactly this one update and is then cleared.
    if (s.refreshPending) {
        s.refreshPending = false;
        forced = true;
    }

    // With nothing changed and nothing forced no variable is written, but the control
    // notifications below still run.
    if (!changed && !forced) {
        if (m_wiring.debug())
            m_wiring.logLine(2, QStringLiteral(" : NOT(changed OR force)"));
    } else if (FlashLevels *bindings = m_wiring.bindings) {
        const int c = displayCode(s, displayBits(s, status));
        const QString codeText = SignalText::code(c);
        MoviePlayer *player = m_wiring.player;
        const bool debug = m_wiring.debug();
        int alarmEntries = 0;
        // The display code text is built once and shared by all elements; alarm entries are only
        // counted, and the alarm list is told once per counted entry after the walk; chart entries
        // get nothing.
        bindings->forEachEntry(s.id.number, s.bindingCache, [&](BindingEntry &e) {
            if (!bindings->servesDigital(e))
                return;
            if (e.elementKind() == BindingEntry::AlarmEntry) {
                ++alarmEntries;
                return;
            }
            if (e.elementKind() == BindingEntry::ChartEntry)
                return;
            const QString &variable = e.stateVariable();
            if (debug)
                m_wiring.logLine(2, variable + QStringLiteral(" : ") + codeText);
            if (player)
                player->setVariable(variable, codeText);
            if (debug)
                m_wiring.logLine(2, variable + QStringLiteral(" : ") + codeText + QStringLiteral(" OK"));
        });
        if (m_wiring.alarms)
            for (int i = 0; i < alarmEntries; ++i)
                m_wiring.alarms->signalChanged(s);
    }

    // The controls are notified on every update, including unchanged ones, and the controlling
    // control only when the index is set.
    if (s.controlIndex >= 0 && m_wiring.controls)
        m_wiring.controls->digitalStateChanged(s.controlIndex, s.state, s.status);
    if (m_wiring.controls)
        m_wiring.controls->digitalSignalChanged(s.index);
}

void TDSignalList::refresh(TDSignal &s)
{
    // A refresh passes the stored values, so only the forced flag makes it write.
    displayUpdate(s, s.state, s.status, s.pseudoMode, s.quality, true);
}

void TDSignalList::refreshAll()
{
    for (const auto &s : *this)
        refresh(*s);
}

void TDSignalList::refreshNumber(qint32 number)
{
    for (auto *s : allWithNumber(number))
        refresh(*s);
}

// ---------------------------------------------------------------------------------
// Deletion

bool TDSignalList::removeSignal(int index)
{
    // An unknown index returns false without touching the controls.
    if (!at(index))
        return false;
    std::vector<int> removedControls;
    if (m_wiring.controls) {
        try {
            // The controls are removed first; if that throws, the signal is kept and false is
            // returned.
            removedControls = m_wiring.controls->removeControlsOf(index);
        } catch (const std::exception &e) {
            m_wiring.logLine(0, except("EXCEPT #0025_4 ", e));
            return false;
        }
    }
    remove(index);
    if (removedControls.empty())
        return true;
    // Sorted so each remaining control index can be matched by binary search. Example: removed
    // {2,5}: index 5 becomes -1, 7 becomes 5 (two removed below it), 3 becomes 2.
    std::sort(removedControls.begin(), removedControls.end());
    for (const auto &p : *this) {
        TDSignal &s = *p;
        if (s.controlIndex < 0)
            continue;
        const auto it = std::lower_bound(removedControls.begin(), removedControls.end(), int(s.controlIndex));
        if (it != removedControls.end() && *it == s.controlIndex)
            s.controlIndex = -1;  // its control is gone
        else
            s.controlIndex = qint16(s.controlIndex - int(it - removedControls.begin()));
    }
    return true;
}

// ---------------------------------------------------------------------------------

QString TDSignalList::stateText(const TDSignal &s, int state, const OperatorSettings *settings)
{
    // States 0 and 3 come from the operator settings (empty without them), 1 and 2 from the
    // signal, and any other state is shown as its number.
    switch (state) {
    case 0:
        return settings ? settings->stateText0 : QString();
    case 1:
        return s.stateText1;
    case 2:
        return s.stateText2;
    case 3:
        return settings ? settings->stateText3 : QString();
    default:
        return QString::number(state);
    }
}

void TDSignalList::sendMeasurementToggle(const TDSignal &s)
{
    // Sends the opposite of the current flag: 1 when measuring is forbidden, otherwise 0.
    m_wiring.send(MessageWriter{'W', 'D', '1'}.writeWord(s.index).writeWord(s.measurementAllowed == 0 ? 1 : 0));
}

void TDSignalList::sendInfoRequest(const TDSignal &s)
{
    m_wiring.send(MessageWriter{'W', 'D', 'e'}.writeWord(s.index));
}

void TDSignalList::sendPseudoToggle(const TDSignal &s)
{
    m_wiring.send(MessageWriter{'W', 'D', 'p'}.writeWord(s.index));
}

void TDSignalList::sendQueryMeasurement(bool allow)
{
    m_wiring.send(MessageWriter{'W', 'D', char(0xDC)}.writeWord(allow ? 1 : 0));
}
