#pragma once

// A client with a small plant loaded, for the message family targets and the stream
// property tests: three stations, two groups, three analog signals (101-103), two
// digital signals (201, 202) with a control each, one analog output, operator settings
// with control rights; the log writes nothing.
//
// Family inputs are a run of records, each one message of the family:
//   [length byte L][selector byte][L - 1 body bytes]
// The selector picks the family's type prefix (selector % prefix count) and the
// message dispatched is that prefix followed by the body. L = 255 takes the rest of
// the input as one record. Selectors from 0xF0 on are target actions (an operator
// verb between messages) instead of messages, when the target defines any.

#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "sim/SimMessages.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fuzzclient {

inline void dispatch(ClientContext &ctx, const QByteArray &message)
{
    ctx.dispatcher.dispatchMessage(message.constData(), int(message.size()));
}

// The plant's definitions, as the server sends them after a login.
inline std::vector<QByteArray> plantMessages()
{
    using namespace SimMessages;
    std::vector<QByteArray> out;
    out.push_back(nameList('T', {{1, QStringLiteral("North")}, {2, QStringLiteral("South")}, {3, QStringLiteral("East")}}));
    out.push_back(nameList('G', {{7, QStringLiteral("Operators")}, {9, QStringLiteral("Network")}}));

    out.push_back(signalCount('A', 3));
    for (int i = 0; i < 3; ++i) {
        SimAnalog a;
        a.number = 101 + i;
        a.name = QStringLiteral("Feeder %1 current").arg(i + 1);
        a.station = 1 + i;
        a.group = i == 2 ? 9 : 7;
        a.unit = i == 1 ? QStringLiteral("kV") : QStringLiteral("A");
        a.bay = QStringLiteral("Bay %1").arg(i + 1);
        a.voltageClass = QStringLiteral("110 kV");
        a.priority = 1 + i;
        a.digits = 1;
        a.alarmMin = 10;
        a.alarmMax = 90;
        out.push_back(analogDefinitionFull(i, a, i == 0 ? 0 : -1));
    }
    out.push_back(signalCount('D', 2));
    for (int i = 0; i < 2; ++i) {
        SimDigital d;
        d.number = 201 + i;
        d.name = QStringLiteral("Breaker Q%1").arg(i + 1);
        d.station = 1 + i;
        d.group = 7;
        d.kind = QStringLiteral("breaker");
        d.stateText1 = QStringLiteral("Off");
        d.stateText2 = QStringLiteral("On");
        d.bay = QStringLiteral("Bay %1").arg(i + 1);
        d.voltageClass = QStringLiteral("10 kV");
        d.priority = 2;
        d.normalState = 2;
        out.push_back(digitalDefinition(i, i, d));
    }
    out.push_back(signalCount('C', 2));
    for (int i = 0; i < 2; ++i) {
        SimControl c;
        c.number = 301 + i;
        c.name = QStringLiteral("Breaker Q%1 control").arg(i + 1);
        c.digital = 201 + i;
        c.objectNumber = 201 + i;
        c.station = 1 + i;
        c.group = 7;
        out.push_back(controlDefinition(i, i, c, c.name, 2));
    }
    out.push_back(signalCount('+', 1));
    SimOutput o;
    o.number = 401;
    o.name = QStringLiteral("Feeder 1 set point");
    o.analog = 101;
    o.station = 1;
    o.group = 7;
    out.push_back(outputDefinition(0, 0, o));
    out.push_back(analogValue(0, 42.5f, 0, 2, 0));
    out.push_back(digitalState(0, 2, 0x0001, 2, 0, 0));
    out.push_back(digitalState(1, 1, 0x0001, 2, 1, 0));
    return out;
}

// Operator settings and the plant, with the server at `serverVersion` speaking
// protocol `protocol`.
inline void loadPlant(ClientContext &ctx, qint32 serverVersion = 5280012, int protocol = 2)
{
    ctx.version.serverVersionNumber = serverVersion;
    ctx.version.ProtVersionToUse = protocol;
    OperatorSettings &os = ctx.operatorSettings;
    os.controlAllowed = true;
    os.tableEditAllowed = true;
    os.operatorGroupId = 7;
    os.stateText0 = QStringLiteral("Moving");
    os.stateText3 = QStringLiteral("Faulty");
    for (int i = 0; i < OperatorSettings::EventTypeCount; ++i)
        os.eventTypeNames[size_t(i)] = QStringLiteral("Type %1").arg(i);
    for (int i = 0; i < OperatorSettings::AnalogTextCount; ++i)
        os.analogTexts[size_t(i)] = QStringLiteral("Analog text %1").arg(i);
    for (const QByteArray &m : plantMessages())
        dispatch(ctx, m);
}

// Signal numbers with elements in bindPlantElements: the plant's signals, and small
// numbers that signals defined by a fuzz input may carry.
inline const std::vector<qint32> &elementSignalNumbers()
{
    static const std::vector<qint32> numbers{101, 102, 103, 201, 202, 0, 1, 7};
    return numbers;
}

// The elements of a small schema on the plant, as the movie and the server bind them:
// for every number of elementSignalNumbers a movie element "e<number>" on level 0 and a
// server element "t<number>.set.00xx" on level 3 (the second binding of a number makes
// the signal send its values again); the elements of signal 101 show the unit in the
// value text.
inline void bindPlantElements(ClientContext &ctx)
{
    FlashLevels &levels = ctx.schema.levels;
    for (qint32 n : elementSignalNumbers()) {
        levels.bind(QStringLiteral("e%1").arg(n), true, n, BindingEntry::MovieElement, 0);
        levels.bind(QStringLiteral("t%1.set.00xx").arg(n), true, n, BindingEntry::ServerElement, 3);
    }
    levels.forEachEntry(101, [](BindingEntry &e) { e.unitInValue = true; });
}

// A query over everything: every station, group, bay and voltage class, every box.
inline QueryChoices queryOverAll(QueryKind kind)
{
    QueryChoices q;
    q.kind = kind;
    q.stationName = QStringLiteral("All");
    q.groupName = QStringLiteral("All");
    q.checkedBits = 0xFF;
    q.bayText = QStringLiteral("All");
    q.voltageClassText = QStringLiteral("All");
    return q;
}

// Timers and posted events need an application object; the replay driver and the test
// programs make one, a libFuzzer target gets it here.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// A new client for a target, its log going nowhere, the plant loaded.
inline ClientContext &newClient(const std::function<void(ClientContext &)> &beforeLoad = {})
{
    ensureApplication();
    auto *ctx = new ClientContext;
    ctx->log.setPath(QStringLiteral("/dev/null"));
    ctx->log.setLevel(-1);
    if (beforeLoad)
        beforeLoad(*ctx);
    loadPlant(*ctx);
    return *ctx;
}

// One record of a family input.
struct Record
{
    uint8_t selector = 0;
    QByteArray body;
};

inline std::vector<Record> splitRecords(const uint8_t *data, size_t size)
{
    std::vector<Record> out;
    size_t pos = 0;
    while (pos < size) {
        const size_t declared = data[pos++];
        const size_t length = declared == 255 ? size - pos : std::min(declared, size - pos);
        if (length == 0)
            continue;
        Record r;
        r.selector = data[pos];
        r.body = QByteArray(reinterpret_cast<const char *>(data + pos + 1), qsizetype(length - 1));
        out.push_back(std::move(r));
        pos += length;
    }
    return out;
}

// The other way round: the input that carries these messages, each given with the
// prefix index it uses (for seed files).
inline QByteArray joinRecords(const std::vector<std::pair<int, QByteArray>> &bodies)
{
    QByteArray out;
    for (const auto &[selector, body] : bodies) {
        const qsizetype length = body.size() + 1;
        out.append(char(length >= 255 ? 255 : length));
        out.append(char(selector));
        out.append(body);
        if (length >= 255)
            break;   // the rest of the input
    }
    return out;
}

// The input with every list's declared length kept below 256: in each record whose
// selector `countPrefix` accepts and whose body starts with 'n' ([selector]['n'][count
// low][count high]) the count's high byte is cleared. A list of up to 65 535 placeholders
// made and dropped again for every input took most of a target's time, and a short list
// runs the same code. The copy stays valid until the next call.
inline const uint8_t *withShortLists(const uint8_t *data, size_t size, const std::function<bool(uint8_t)> &countPrefix)
{
    static std::vector<uint8_t> copy;
    copy.assign(data, data + size);
    size_t pos = 0;
    while (pos < size) {
        const size_t declared = copy[pos++];
        const size_t length = declared == 255 ? size - pos : std::min(declared, size - pos);
        if (length >= 4 && copy[pos] < 0xF0 && countPrefix(copy[pos]) && copy[pos + 1] == 'n')
            copy[pos + 3] = 0;
        pos += length;
    }
    return copy.data();
}

// What the event loop would deliver after the messages: queued row inserts, deferred
// deletes (no timers run).
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Dispatches the records of one input, then settles; actions (selectors >= 0xF0) go to `action`.
inline void feed(ClientContext &ctx, const std::vector<QByteArray> &prefixes, const uint8_t *data, size_t size,
                 const std::function<void(uint8_t selector, const QByteArray &body)> &action = {})
{
    for (const Record &r : splitRecords(data, size)) {
        if (r.selector >= 0xF0) {
            if (action)
                action(r.selector, r.body);
            continue;
        }
        dispatch(ctx, prefixes[r.selector % prefixes.size()] + r.body);
    }
    settle();
}

} // namespace fuzzclient
