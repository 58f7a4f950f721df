/*
 * Keeps the client's list of analog outputs in step with server messages and sends the writes that
 * change them. handleMessage loads the list ('n' count, 'g' definitions) and takes value updates
 * ('a') and lock answers ('k'), refreshing any attached dialog. A value is only sent once
 * requestLock has moved the output out of Idle, and apply then also sends a change line for the
 * server's log.
 */
#include "signals/AOutputUnit.h"

#include "link/FieldCodec.h"
#include "signals/SignalText.h"
#include "signals/TIdUnit.h"

AOutputList::AOutputList(SignalWiring &wiring)
    : SignalList<AOutput>(SignalKind::AOutput, QStringLiteral("AOutputUnit: add ")), m_wiring(wiring)
{
}

void AOutputList::handleMessage(MessageReader &r)
{
    // A std::exception thrown while reading the message is logged in the catch below instead of
    // propagating.
    try {
        const char sub = r.readChar();
        switch (sub) {
        case 'n': {
            const int count = r.readUWord();
            startLoading(count);
            if (m_wiring.debug())
                m_wiring.logLine(2, QStringLiteral("AOutputUnit: ") + QString::number(size()));
            return;
        }
        case 'g': {
            const int index = r.readUWord();
            const qint16 analogIndex = r.readWord();
            TId id = readId(r);
            const qint32 outputNumber = r.readInt();
            // The id is moved into the output inside the callback, so it must have been read
            // before define runs.
            define(index, [&](AOutput &o) {
                o.analogIndex = analogIndex;
                o.id = std::move(id);
                o.outputNumber = outputNumber;
            });
            return;
        }
        case 'a': {
            const int index = r.readUWord();
            const float lastValue = r.readSingle();
            const quint16 flags = r.readUWord();
            const bool useFormula = r.readByte() != 0;
            AOutput *o = at(index);
            // Updates for an index that no 'g' message has defined yet are dropped.
            if (!o || !o->defined)
                return;
            o->lastValue = lastValue;
            o->flags = flags;
            o->useFormula = useFormula;
            if (o->dialog)
                o->dialog->refreshOutputPanel(true);
            return;
        }
        case 'k': {
            const int index = r.readUWord();
            const quint16 granted = r.readUWord();
            AOutput *o = at(index);
            if (!o)
                return;
            // Only granted == 1 locks; any other answer returns the output to Idle and hides its
            // panel.
            if (granted == 1) {
                o->lockState = AOutput::Locked;
                if (o->dialog) {
                    o->dialog->refreshOutputPanel(false);
                    o->dialog->setOutputPanelVisible(true);
                }
            } else {
                o->lockState = AOutput::Idle;
                if (o->dialog)
                    o->dialog->setOutputPanelVisible(false);
            }
            return;
        }
        default:
            return;
        }
    } catch (const std::exception &e) {
        m_wiring.logLine(0, QStringLiteral("EXCEPT #1003 ") + QString::fromUtf8(e.what()));
    }
}

bool AOutputList::requestLock(AOutput &o)
{
    // A lock already requested or held is not requested again; the request sends 1, and
    // releaseLock sends 0.
    if (o.lockState != AOutput::Idle)
        return false;
    m_wiring.send(MessageWriter{'W', '+', 'k'}.writeWord(o.index).writeWord(1));
    o.lockState = AOutput::LockRequested;
    return true;
}

bool AOutputList::releaseLock(AOutput &o)
{
    if (o.lockState == AOutput::Idle)
        return false;
    // The state goes to Idle before the release is sent, so sendValue refuses any later value even
    // before the server answers.
    o.lockState = AOutput::Idle;
    m_wiring.send(MessageWriter{'W', '+', 'k'}.writeWord(o.index).writeWord(0));
    return true;
}

bool AOutputList::sendValue(AOutput &o, float value, bool useFormula)
{
    // LockRequested is not Idle, so a value can go out before the server has granted the lock.
    if (o.lockState == AOutput::Idle)
        return false;
    m_wiring.send(MessageWriter{'W', '+', 'a'}.writeWord(o.index).writeSingle(value).writeByte(useFormula ? 't' : 'f'));
    return true;
}

QString AOutputList::changeDescription(const AOutput &o, float value)
{
    return o.id.name + u' ' + SignalText::shortest(o.lastValue) + QStringLiteral(" -> ") + SignalText::shortest(value);
}

bool AOutputList::apply(AOutput &o, float value, bool useFormula)
{
    const bool sent = sendValue(o, value, useFormula);
    // newValue is stored even when nothing was sent.
    o.newValue = value;
    if (!sent) {
        // Nothing went to the server: the server's log must not record a change.
        m_wiring.logLine(1, QStringLiteral("AOutput: ") + changeDescription(o, value)
                                + QStringLiteral(" not sent, output not locked"));
        return false;
    }
    m_wiring.send(MessageWriter{'l', 'C'}
                      .writeWord(1)
                      .writeString(QStringLiteral("AOutput"))
                      .writeString(changeDescription(o, value)));
    return true;
}

void AOutputList::forgetDialog(const AnalogSignalDialog *dialog)
{
    if (!dialog)
        return;
    // Clears every reference to the given dialog so that no later message refreshes it.
    for (const auto &o : *this)
        if (o->dialog == dialog)
            o->dialog = nullptr;
}

void AOutputList::analogSignalRemoved(int analogIndex)
{
    // Keeps the stored analog indexes aligned after one is removed: with 3 removed, an output at 3
    // becomes -1, one at 5 becomes 4, and one at 2 stays.
    for (const auto &o : *this) {
        if (o->analogIndex == analogIndex)
            o->analogIndex = -1;
        else if (o->analogIndex > analogIndex)
            --o->analogIndex;
    }
}
