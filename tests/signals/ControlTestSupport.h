/*
 * Builds the messages of the control exchange for tests, in both directions, and loads a standard
 * fixture. Server messages carry the sub codes n, g, a, j, k and o after 'W','C'. The client forms
 * of j, k and a carry fewer fields, so tests can compare sent bytes exactly. loadBreakers feeds a
 * LiveFixture a fixed pair of breakers with known states. It then discards whatever the fixture
 * had sent, so each test starts from an empty send queue.
 */
#pragma once

#include "LiveSignalTestSupport.h"

// Messages of the control exchange, both ways.
namespace controltest {

using namespace livetest;

inline QByteArray controlN(int n) { return MessageWriter{'W', 'C', 'n'}.writeWord(n).bytes(); }
inline QByteArray controlG(int index, int digitalIndex, const TId &id, int objectNumber, int normal)
{
    MessageWriter w{'W', 'C', 'g'};
    w.writeWord(index).writeWord(digitalIndex);
    writeIdTo(w, id);
    return w.writeInt(objectNumber).writeInt(normal).bytes();
}
inline QByteArray controlA(int index, int state, int flags)
{
    return MessageWriter{'W', 'C', 'a'}.writeWord(index).writeWord(state).writeWord(flags).bytes();
}
inline QByteArray controlJ(int index, int held, const QStringList &s = {})
{
    // Always writes three strings. Entries missing from s become empty strings through
    // QStringList::value, so the message length does not depend on the list.
    return MessageWriter{'W', 'C', 'j'}.writeWord(index).writeWord(held).writeString(s.value(0)).writeString(s.value(1))
        .writeString(s.value(2)).bytes();
}
inline QByteArray controlK(int index, int granted) { return MessageWriter{'W', 'C', 'k'}.writeWord(index).writeWord(granted).bytes(); }
inline QByteArray controlO(int index, const QStringList &bans)
{
    MessageWriter w{'W', 'C', 'o'};
    // The ban count goes as a word ahead of the strings, so the reader knows how many strings
    // follow.
    w.writeWord(index).writeWord(int(bans.size()));
    for (const QString &b : bans)
        w.writeString(b);
    return w.bytes();
}

// Messages the client sends.
inline QByteArray askHolder(int index) { return MessageWriter{'W', 'C', 'j'}.writeWord(index).bytes(); }
// Client lock request: slot index plus the take flag, with no reply fields.
inline QByteArray lock(int index, int take) { return MessageWriter{'W', 'C', 'k'}.writeWord(index).writeWord(take).bytes(); }
inline QByteArray command(int index, int state) { return MessageWriter{'W', 'C', 'a'}.writeWord(index).writeWord(state).bytes(); }
inline QByteArray record(const QString &description)
{
    // An 'l','C' log record: the word 1, the fixed category "Control", then the free description.
    return MessageWriter{'l', 'C'}.writeWord(1).writeString(QStringLiteral("Control")).writeString(description).bytes();
}

// 'W','D','o': the digital information record (times empty).
inline QByteArray digitalInfo(const DigitalInfoRecord &r)
{
    MessageWriter w{'W', 'D', 'o'};
    w.writeInt(r.number).writeInt(r.stationId).writeInt(r.groupId).writeString(r.name).writeWord(r.normalState)
        .writeWord(r.pseudo).writeWord(r.saveMeasurements).writeWord(r.priority);
    writeTime(w, r.lastChanged);
    writeTime(w, r.lastControlled);
    w.writeWord(r.status).writeInt(r.atObject).writeInt(r.atController).writeByte(r.alarm);
    return w.bytes();
}

// Two breakers: Q1 (digital 0, number 500) with control 0 and Q2 (digital 1, number
// 501) without one; the operator may control, of no particular group.
inline void loadBreakers(LiveFixture &f)
{
    // Control is allowed, and the operator group -1 means no particular group, so no control is
    // refused for group reasons. Texts 0 and 3 feed the intermediate and faulty state texts.
    f.ctx.operatorSettings.controlAllowed = true;
    f.ctx.operatorSettings.operatorGroupId = -1;
    f.ctx.operatorSettings.stateText0 = QStringLiteral("Intermediate");
    f.ctx.operatorSettings.stateText3 = QStringLiteral("Faulty");
    // Announces two digital signals before their definitions, so each 'g' fills a slot that
    // already exists.
    f.receive(digitalN(2));
    DigitalDef d;
    d.index = 0;
    d.controlIndex = 0;
    d.id = makeId(500, QStringLiteral("Q1"));
    f.receive(digitalG(d));
    d.index = 1;
    // Control index -1 marks Q2 as having no control.
    d.controlIndex = -1;
    d.id = makeId(501, QStringLiteral("Q2"));
    f.receive(digitalG(d));
    f.receive(controlN(1));
    // Control 0 points at digital 0, with object number 4711 and normal state 1.
    f.receive(controlG(0, 0, makeId(900, QStringLiteral("Q1")), 4711, 1));
    // digitalA's fields are index, state, status, pseudo mode and control index. Q1 is in state 2
    // on control 0. Q2, in the next line, is in state 1 with no control.
    f.receive(digitalA(0, 2, 0x1000, 2, 0));
    f.receive(digitalA(1, 1, 0x1000, 2, -1));
    // Drops everything sent while loading, so tests see only what their own steps send.
    f.sender.take();
}

} // namespace controltest
