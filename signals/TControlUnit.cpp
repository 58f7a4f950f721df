/*
 * Parses the server's 'W','C' control messages into the control list and hands the
 * command-exchange parts to the sink. 'n' and 'g' size and define the list through the SignalList
 * base. 'a', 'j', 'k' and 'o' find the control by index and pass the parsed fields to the sink set
 * with setSink; without a sink, 'a' and 'o' store state, flags or ban texts directly and 'j' and
 * 'k' are dropped. The base's clear and remove hooks are forwarded to the sink, and any parse
 * failure is caught once and logged.
 */
#include "signals/TControlUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "signals/TIdUnit.h"

ControlList::ControlList(ClientLog &log)
    : SignalList<Control>(SignalKind::Control, QStringLiteral("TControlUnit: add ")), m_log(log)
{
}

void ControlList::aboutToClear()
{
    if (m_sink)
        m_sink->listClearing();
}

void ControlList::aboutToRemove(Control &control)
{
    if (m_sink)
        m_sink->controlRemoving(control);
}

void ControlList::handleMessage(MessageReader &r)
{
    try {
        switch (r.readChar()) {
        case 'n':
            startLoading(r.readUWord());
            return;
        case 'g': {
            const int index = r.readUWord();
            const qint16 digitalIndex = r.readWord();
            TId id = readId(r);
            const qint32 objectNumber = r.readInt();
            // The normal state arrives as a 32-bit integer and only its low 16 bits are kept, e.g.
            // 0x00010002 becomes 2.
            const quint16 normalState = quint16(r.readInt() & 0xFFFF);
            define(index, [&](Control &c) {
                c.id = std::move(id);
                c.digitalIndex = digitalIndex;
                c.objectNumber = objectNumber;
                c.normalState = normalState;
            });
            return;
        }
        case 'a': {
            const int index = r.readUWord();
            const quint16 state = r.readUWord();
            const quint16 flags = r.readUWord();
            Control *c = nullptr;
            // A state for the index just past the end appends a control marked defined; a larger
            // index finds no control and the message is dropped.
            if (index == size()) {
                c = append();
                c->defined = true;
            } else {
                c = at(index);
            }
            if (!c)
                return;
            // With a sink, the sink decides what is stored; the record's state and flags are
            // written here only without one.
            if (m_sink) {
                m_sink->controlState(*c, state, flags);
            } else {
                c->state = state;
                c->flags = flags;
            }
            return;
        }
        case 'j': {
            const int index = r.readUWord();
            const quint16 held = r.readUWord();
            QStringList holder;
            // The holder is always exactly three strings in message order, as the sink's
            // lockAnswer expects.
            for (int i = 0; i < 3; ++i)
                holder << r.readString();
            if (Control *c = at(index); c && m_sink)
                m_sink->lockAnswer(*c, held, holder);
            return;
        }
        case 'k': {
            const int index = r.readUWord();
            const quint16 granted = r.readUWord();
            if (Control *c = at(index); c && m_sink)
                m_sink->lockGrant(*c, granted != 0);
            return;
        }
        case 'o': {
            const int index = r.readUWord();
            const int n = r.readUWord();
            QStringList bans;
            // All n ban strings are read before the checks, so the whole message is consumed even
            // when it is discarded.
            for (int i = 0; i < n; ++i)
                bans << r.readString();
            if (isEmpty()) {
                m_log.log(1, QStringLiteral("TControlUnit: PROT_OPEN ") + QString::number(index)
                                 + QStringLiteral(" list empty"));
                return;
            }
            // The control is dereferenced only after both the empty and the range check passed.
            if (index >= size()) {
                m_log.log(1, QString::asprintf("TControlUnit: PROT_OPEN index %d, Count %d", index, size()));
                return;
            }
            if (m_sink)
                m_sink->banList(*at(index), bans);
            else
                at(index)->banTexts = bans;
            return;
        }
        default:
            return;
        }
    } catch (const std::exception &e) {
        m_log.log(0, QStringLiteral("EXCEPT #1004 ") + QString::fromUtf8(e.what()));
    }
}
