// The signal side of the simulator as a client sees it: schema data, subscriptions,
// values, operator requests, deletion, outputs, system status and movie files.
#include "RawClient.h"
#include "SimVirtualClient.h"
#include "sim/SimFlashFiles.h"
#include "sim/SimMessages.h"
#include "sim/SimScenario.h"
#include "sim/SimSignals.h"
#include "sim/SimStatus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Builds a request of three type bytes followed by one int. The three helpers below are the
// client's schema, subscribe and unsubscribe requests, each carrying a schema or signal number.
QByteArray wInt(char a, char b, char c, qint32 v) { return MessageWriter({a, b, c}).writeInt(v).bytes(); }
QByteArray schemaRequest(qint32 id) { return wInt('W', 'S', 'e', id); }
QByteArray subscribe(qint32 number) { return wInt('W', 'S', 'h', number); }
QByteArray unsubscribe(qint32 number) { return wInt('W', 'S', 'd', number); }

// The fields of an analog value message in wire order; index -1 marks a value that was never
// parsed.
struct AnalogValue
{
    int index = -1;
    float value = 0;
    qint32 raw = 0;
    quint16 status = 0;
    int pseudoMode = 0, outputIndex = 0;
};

// The four value bytes are copied into both value and raw, because the same slot carries an
// integer in the analogValueRaw form. EXPECT_TRUE(atEnd) makes any extra or missing field fail the
// calling test.
AnalogValue analogValue(const QByteArray &m)
{
    MessageReader r(m, 3);
    AnalogValue v;
    v.index = r.readUWord();
    const char *bytes = r.readRaw(4);
    std::memcpy(&v.value, bytes, 4);
    std::memcpy(&v.raw, bytes, 4);
    v.status = r.readUWord();
    v.pseudoMode = r.readUWord();
    v.outputIndex = r.readWord();
    EXPECT_TRUE(r.atEnd());
    return v;
}

// The fields of a digital state message in wire order. The control index is signed so that -1 can
// mean no control.
struct DigitalState
{
    int index = -1, state = 0;
    quint16 status = 0;
    int pseudoMode = 0, controlIndex = 0;
    quint16 quality = 0;
};

// Reads the fields in the order digitalState writes them; the atEnd check catches a layout that
// grew or shrank.
DigitalState digitalState(const QByteArray &m)
{
    MessageReader r(m, 3);
    DigitalState d;
    d.index = r.readUWord();
    d.state = r.readWord();
    d.status = r.readUWord();
    d.pseudoMode = r.readUWord();
    d.controlIndex = r.readWord();
    d.quality = r.readUWord();
    EXPECT_TRUE(r.atEnd());
    return d;
}

// Numbers of the 'x' definitions in order.
QList<qint32> definedNumbers(const QList<QByteArray> &messages, const QByteArray &type)
{
    // Collects the numbers of all messages of one definition type, in the order they arrived.
    QList<qint32> out;
    for (const QByteArray &m : messages)
        if (m.startsWith(type)) {
            // The number follows one index word in analog definitions ('WAx', 'WAg') but two words
            // in the other definitions. So the number is at offset 5 for 'WAx' and 7 for 'WDg'.
            MessageReader r(m, 3 + (type == "WAx" || type == "WAg" ? 2 : 4));
            out << r.readInt();
        }
    return out;
}

class SimSignalsTest : public ::testing::Test
{
protected:
    // Each test begins with a fresh server on the quiet demo plant; tests needing other plant
    // options call start() again.
    void SetUp() override { start(quietDemoPlant()); }

    void start(const SimPlant &plant)
    {
        // The clients are dropped before the server is replaced, because each was built on the old
        // server.
        clients.clear();
        sim = std::make_unique<SimServer>(plant);
        // Verbose level with kept lines lets logged() search every message, while the empty sink
        // keeps the test output quiet.
        sim->log().setLevel(SimLog::Verbose);
        sim->log().setKeepLines(true);
        sim->log().setSink([](int, const QString &) {});
    }

    // Logs in and discards the login answers, then, unless schemaId is -100, requests that schema
    // and discards its lists too. The returned client starts with an empty queue. The reference
    // stays valid as the vector grows because each client lives behind its own unique_ptr.
    SimVirtualClient &client(const QString &user = "demo", qint32 schemaId = 2)
    {
        clients.push_back(std::make_unique<SimVirtualClient>(*sim));
        SimVirtualClient &c = *clients.back();
        c.login(user);
        c.take();
        if (schemaId != -100) {
            c.send(schemaRequest(schemaId));
            c.take();
        }
        return c;
    }

    // Indexes are per client, because each client's lists follow its own schema; the same number
    // can sit at different positions.
    int index(SimVirtualClient &c, char family, qint32 number) const
    {
        return sim->signalService().indexOf(c.id(), family, number);
    }

    // A substring search over the kept log lines, so callers match only part of a message.
    bool logged(const QString &text) const
    {
        for (const QString &l : sim->log().lines())
            if (l.contains(text))
                return true;
        return false;
    }

    // Declared before clients, so members are destroyed in reverse order and the clients go before
    // the server they were built on.
    std::unique_ptr<SimServer> sim;
    std::vector<std::unique_ptr<SimVirtualClient>> clients;
};

} // namespace

TEST_F(SimSignalsTest, SchemaDataListsTheSchemasSignalsWithConsistentIndexes)
{
    // -100 skips the helper's schema request, so the answers to the request below are seen whole.
    SimVirtualClient &c = client("demo", -100);
    c.send(schemaRequest(2));   // northfield
    const QList<QByteArray> all = c.take();
    QByteArray types;
    for (const QByteArray &m : all)
        types += m.left(3) + ' ';
    const SimPlant &p = sim->plant();

    // The four lists in order, each announced by its count, then the announced
    // elements, then their values.
    QList<qint32> analogs, digitals;
    for (const SimAnalog &a : p.analogs)
        if (a.onSchema("northfield"))
            analogs << a.number;
    for (const SimDigital &d : p.digitals)
        if (d.onSchema("northfield"))
            digitals << d.number;
    ASSERT_EQ(analogs.size(), 12);
    ASSERT_EQ(digitals.size(), 8);
    QByteArray expected = "WAn ";
    for (int i = 0; i < 12; ++i)
        expected += "WAx ";
    expected += "WDn ";
    for (int i = 0; i < 8; ++i)
        expected += "WDg ";
    expected += "WCn ";
    for (int i = 0; i < 6; ++i)
        expected += "WCg ";
    // One output count and its definition, then three elements announced with their count, then
    // one value per element.
    expected += "W+n W+g WFn WFg WFg WFg WAa WAa WAa ";
    EXPECT_EQ(types, expected);
    // The first message is the analog count, equal to the twelve definitions that follow.
    EXPECT_EQ(MessageReader(all[0], 3).readWord(), 12);
    EXPECT_EQ(definedNumbers(all, "WAx"), analogs);
    EXPECT_EQ(definedNumbers(all, "WDg"), digitals);

    // Indexes are positions; a digital's control index names the control whose digital
    // index names it back; the set point's analog and output name each other.
    QHash<int, int> controlOfDigital, digitalOfControl;
    // -2 differs from -1, the value meaning "no output", so a missing output definition cannot
    // pass by accident.
    int analogOfOutput = -2, outputOfAnalog1007 = -2;
    int n = 0;
    for (const QByteArray &m : all) {
        MessageReader r(m, 3);
        // Digital definitions must arrive with indexes 0, 1, 2 and so on, and carry a control
        // index that is -1 when the digital has no control.
        if (m.startsWith("WDg")) {
            const int index = r.readWord();
            EXPECT_EQ(index, n++);
            const int control = r.readWord();
            if (control >= 0)
                controlOfDigital.insert(index, control);
        } else if (m.startsWith("WCg")) {
            const int index = r.readWord();
            digitalOfControl.insert(index, r.readWord());
        } else if (m.startsWith("W+g")) {
            r.readWord();
            analogOfOutput = r.readWord();
        } else if (m.startsWith("WAx")) {
            const int index = r.readWord();
            const qint32 number = r.readInt();
            r.readInt();
            r.readInt();
            r.readString();
            r.readString();
            // Skips the measurement-allowed word, two words, the calculated byte and two singles,
            // which is the full-form layout up to the output index word.
            r.skip(2 + 2 + 2 + 1 + 8);
            const int output = r.readWord();
            if (number == 1007) {
                outputOfAnalog1007 = output;
                EXPECT_EQ(index, analogs.indexOf(1007));
            } else {
                EXPECT_EQ(output, -1) << number;
            }
        }
    }
    // Six digitals have a control, and each control's digital index must point back at the digital
    // that named it.
    EXPECT_EQ(controlOfDigital.size(), 6);
    for (auto it = controlOfDigital.cbegin(); it != controlOfDigital.cend(); ++it)
        EXPECT_EQ(digitalOfControl.value(it.value(), -1), it.key());
    EXPECT_EQ(analogOfOutput, analogs.indexOf(1007));
    EXPECT_EQ(outputOfAnalog1007, 0);

    // The elements the server announces, and their values at once.
    const QList<QByteArray> elements = SimVirtualClient::only(all, "WFg");
    ASSERT_EQ(elements.size(), 3);
    MessageReader e(elements[0], 3);
    EXPECT_EQ(e.readInt(), 1010);
    EXPECT_EQ(e.readString(), "m.10.set.s3xx");
    QSet<int> valued;
    // Value indexes are mapped back to numbers through the plant order, since an index is a
    // position in the analog list.
    for (const QByteArray &m : SimVirtualClient::only(all, "WAa"))
        valued.insert(analogs.value(analogValue(m).index));
    EXPECT_EQ(valued, (QSet<int>{1010, 1011, 1012}));
}

TEST_F(SimSignalsTest, NoOrUnknownSchemaGivesEmptyLists)
{
    // No schema (-1, -2) and an unknown id (99) all answer with the four list counts at zero and
    // nothing else.
    for (qint32 id : {-1, -2, 99}) {
        SimVirtualClient &c = client("demo", -100);
        c.send(schemaRequest(id));
        const QList<QByteArray> all = c.take();
        QList<QByteArray> expected;
        for (char f : {'A', 'D', 'C', '+'})
            expected << SimMessages::signalCount(f, 0);
        EXPECT_EQ(all, expected) << id;
    }
}

TEST_F(SimSignalsTest, OlderAnalogDefinitionsWhenThePlantAsks)
{
    SimPlant p = quietDemoPlant();
    // The plant option 'g' selects the older analog definition form. 'x' switches back while the
    // server runs, and the next schema request uses it.
    p.server.analogDefinitions = 'g';
    start(p);
    SimVirtualClient &c = client("demo", -100);
    c.send(schemaRequest(4));   // millbrook
    const QList<QByteArray> all = c.take();
    EXPECT_TRUE(SimVirtualClient::only(all, "WAx").isEmpty());
    EXPECT_EQ(definedNumbers(all, "WAg"), (QList<qint32>{1201, 1202}));
    // The option switches it back.
    sim->signalService().setAnalogDefinitionForm('x');
    c.send(schemaRequest(4));
    EXPECT_EQ(definedNumbers(c.take(), "WAx"), (QList<qint32>{1201, 1202}));
}

TEST_F(SimSignalsTest, ValuesGoOnlyToSubscribers)
{
    SimVirtualClient &a = client();
    SimVirtualClient &b = client();
    // Subscribing answers with the current value, of an analog signal with its output.
    a.send(subscribe(1007));
    // Subscribing to 1007 answers with its value and, because it has an output, the output's value
    // as well.
    QList<QByteArray> got = a.take();
    ASSERT_EQ(got.size(), 2);
    const AnalogValue v = analogValue(got[0]);
    EXPECT_EQ(v.index, index(a, 'A', 1007));
    EXPECT_FLOAT_EQ(v.value, 20.6f);
    EXPECT_EQ(v.status, SimBits::Confirmed | SimBits::FieldRequestable);
    EXPECT_EQ(v.pseudoMode, 2);
    EXPECT_EQ(v.outputIndex, 0);
    EXPECT_TRUE(got[1].startsWith("W+a"));
    a.send(subscribe(2006));
    got = a.take();
    ASSERT_EQ(got.size(), 1);
    DigitalState d = digitalState(got[0]);
    EXPECT_EQ(d.index, index(a, 'D', 2006));
    EXPECT_EQ(d.state, 1);
    EXPECT_EQ(d.controlIndex, index(a, 'C', 3006));
    EXPECT_EQ(d.quality, 1);
    EXPECT_TRUE(b.take().isEmpty());

    // Pushed changes reach the subscriber only.
    ASSERT_TRUE(sim->setAnalog(1007, 21.9, -1));
    got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_FLOAT_EQ(analogValue(got[0]).value, 21.9f);
    EXPECT_EQ(analogValue(got[0]).status, SimBits::Confirmed | SimBits::FieldRequestable | SimBits::AlarmLimit);
    EXPECT_TRUE(b.take().isEmpty());
    // A trip sets the state to 2 and clears the confirmed bit.
    ASSERT_TRUE(sim->tripBreaker(2006));
    got = a.take();
    ASSERT_EQ(got.size(), 1);
    d = digitalState(got[0]);
    EXPECT_EQ(d.state, 2);
    EXPECT_FALSE(d.status & SimBits::Confirmed);
    // An explicit status and quality replace the old ones as given.
    ASSERT_TRUE(sim->setDigital(2006, 1, 0x1002, 0));
    d = digitalState(a.take().value(0));
    EXPECT_EQ(d.state, 1);
    EXPECT_EQ(d.status, 0x1002);
    EXPECT_EQ(d.quality, 0);

    // Two elements of one signal are one subscription; 'd' ends it.
    a.send(subscribe(1007));
    a.take();
    a.send(unsubscribe(1007));
    EXPECT_TRUE(sim->setAnalog(1007, 20.5, -1));
    EXPECT_TRUE(a.take().isEmpty());
    // Unknown numbers make the setters return false.
    EXPECT_FALSE(sim->setAnalog(99999, 1, -1));
    EXPECT_FALSE(sim->setDigital(99999, 1));

    // A signal the client's schema does not have is never sent to it.
    b.send(subscribe(1101));
    EXPECT_TRUE(b.take().isEmpty());
    EXPECT_TRUE(sim->setAnalog(1101, 110, -1));
    EXPECT_TRUE(b.take().isEmpty());
}

TEST_F(SimSignalsTest, ANewSchemaRequestStartsTheSubscriptionsAfresh)
{
    SimVirtualClient &a = client();
    a.send(subscribe(1001));
    a.take();
    // The new schema's lists replace the old ones, and the earlier subscription to 1001 no longer
    // delivers.
    a.send(schemaRequest(1));   // map: 1001 at another index
    a.take();
    EXPECT_TRUE(sim->setAnalog(1001, 116, -1));
    EXPECT_TRUE(a.take().isEmpty());
    a.send(subscribe(1001));
    EXPECT_EQ(analogValue(a.take().value(0)).index, index(a, 'A', 1001));
    EXPECT_EQ(index(a, 'A', 1001), 0);
}

TEST_F(SimSignalsTest, RotationKeepsTheRateAndVisitsEverySubscribedSignal)
{
    // The map has no elements the server announces: only subscriptions count.
    SimVirtualClient &a = client("demo", 1);
    SimVirtualClient &idle = client("demo", 1);
    SimVirtualClient &b = client("demo", 1);
    const QList<qint32> numbers{1001, 1002, 1003, 1007, 1101};
    for (qint32 n : numbers)
        a.send(subscribe(n));
    b.send(subscribe(1001));
    a.take();
    b.take();
    // At 50 updates a second and a pump every 20 ms over 2000 ms, 101 pumps give about 100 values
    // per subscribed client. They cycle over a's five signals, so each one gets about 20.
    sim->setUpdateRate(50);
    SimSignals &signalService = sim->signalService();
    const qint64 t0 = 1000000;
    int sent = 0;
    for (qint64 t = t0; t <= t0 + 2000; t += 20)
        sent += signalService.pump(t);
    const QList<QByteArray> got = a.take();
    // 50 per second and client over two seconds (the first pump starts the clock).
    EXPECT_EQ(SimVirtualClient::only(got, "WAa").size(), got.size());
    EXPECT_GE(got.size(), 99);
    EXPECT_LE(got.size(), 100);
    const int forB = int(b.take().size());
    EXPECT_GE(forB, 99);
    // A client with no subscriptions gets no rotation messages even though it has the same schema.
    EXPECT_TRUE(idle.take().isEmpty());
    EXPECT_EQ(sent, int(got.size()) + forB);
    // The per-view counter must equal what the client actually received.
    EXPECT_EQ(signalService.view(a.id())->updatesSent, quint64(got.size()));
    QHash<int, int> perIndex;
    for (const QByteArray &m : got)
        ++perIndex[analogValue(m).index];
    ASSERT_EQ(perIndex.size(), numbers.size());
    for (qint32 n : numbers)
        EXPECT_NEAR(perIndex.value(index(a, 'A', n)), 20, 1) << n;

    // A stalled timer gives no burst: at most a quarter of a second's worth.
    signalService.pump(t0 + 12000);
    EXPECT_LE(a.take().size(), 13);
    // Rate 0: nothing.
    sim->setUpdateRate(0);
    // Rate 0 stops the rotation; pump reports zero messages.
    EXPECT_EQ(signalService.pump(t0 + 20000), 0);
    EXPECT_TRUE(a.take().isEmpty());
}

TEST_F(SimSignalsTest, MeasurementBanReachesEveryClientWithTheSignal)
{
    SimVirtualClient &a = client();
    SimVirtualClient &b = client("engineer", 1);     // map: other indexes, not subscribed
    SimVirtualClient &op = client("operator");
    const int ia = index(a, 'A', 1007), ib = index(b, 'A', 1007);
    ASSERT_NE(ia, ib);
    // The request carries the index in a's list and 0 for forbidden. Every client whose schema has
    // the signal is told, each at its own index.
    a.send(MessageWriter({'W', 'A', '1'}).writeWord(ia).writeWord(0).bytes());
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::measurementAllowed('A', ia, false)});
    EXPECT_EQ(b.take(), QList<QByteArray>{SimMessages::measurementAllowed('A', ib, false)});
    EXPECT_EQ(op.take(), QList<QByteArray>{SimMessages::measurementAllowed('A', ia, false)});
    EXPECT_FALSE(sim->signalService().model().analog(sim->signalService().model().analogPos(1007)).measurementAllowed);
    // A later schema request defines it forbidden.
    b.send(schemaRequest(1));
    for (const QByteArray &m : b.take())
        if (m.startsWith("WAx") && MessageReader(m, 5).readInt() == 1007) {
            // Offset 5 + 12 skips the index word and the three ints; name and unit follow, then
            // the measurement-allowed word.
            MessageReader r(m, 5 + 12);
            r.readString();
            r.readString();
            EXPECT_EQ(r.readWord(), 0);
        }

    // Digital signals the same way; an operator without the control right is refused.
    const int d = index(op, 'D', 2001);
    // The operator's refusal comes back as one message starting with 'M', and no other client is
    // told anything.
    op.send(MessageWriter({'W', 'D', '1'}).writeWord(d).writeWord(0).bytes());
    const QList<QByteArray> refused = op.take();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].startsWith("M"));
    EXPECT_TRUE(a.take().isEmpty());
    a.send(MessageWriter({'W', 'D', '1'}).writeWord(d).writeWord(0).bytes());
    // op and a share schema 2, so d is the same index in both lists.
    EXPECT_EQ(op.take(), QList<QByteArray>{SimMessages::measurementAllowed('D', d, false)});
}

TEST_F(SimSignalsTest, PseudoToggleAnswersWithTheNewMode)
{
    SimVirtualClient &a = client();
    const int i = index(a, 'A', 1002);
    // Each toggle answers with a value message carrying the new mode, which alternates 1, 2.
    const QByteArray toggle = MessageWriter({'W', 'A', 'p'}).writeWord(i).bytes();
    a.send(toggle);
    QList<QByteArray> got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(analogValue(got[0]).index, i);
    EXPECT_EQ(analogValue(got[0]).pseudoMode, 1);
    a.send(toggle);
    EXPECT_EQ(analogValue(a.take().value(0)).pseudoMode, 2);
    // Without a pseudo toggle: refused.
    sim->signalService().setPseudoMode('A', 1002, 3);
    a.take();
    a.send(toggle);
    got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith("M"));
    // Digital signals.
    const int q = index(a, 'D', 2002);
    a.send(MessageWriter({'W', 'D', 'p'}).writeWord(q).bytes());
    const DigitalState d = digitalState(a.take().value(0));
    EXPECT_EQ(d.index, q);
    EXPECT_EQ(d.pseudoMode, 1);
}

TEST_F(SimSignalsTest, BoundaryChangesAreCheckedTakenAndShown)
{
    SimVirtualClient &a = client();
    a.send(subscribe(1001));
    a.take();
    const int i = index(a, 'A', 1001);
    // The request order is dead band, alarm max, alarm min, critical max, critical min. The
    // information record below lists the limits as min before max.
    auto limits = [&](float db, float amax, float amin, float cmax, float cmin) {
        return MessageWriter({'W', 'A', 'b'}).writeWord(i).writeSingle(db).writeSingle(amax).writeSingle(amin)
            .writeSingle(cmax).writeSingle(cmin).bytes();
    };
    // The value 115 is now above the alarm maximum.
    a.send(limits(0.5f, 114, 100, 125, 95));
    QList<QByteArray> got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(analogValue(got[0]).status & (SimBits::AlarmLimit | SimBits::CriticalLimit), SimBits::AlarmLimit);
    // The information shows them.
    a.send(MessageWriter({'W', 'A', 'e'}).writeWord(i).bytes());
    const QByteArray info = a.take().value(0);
    MessageReader r(info, 3);
    EXPECT_EQ(r.readInt(), 1001);
    r.readInt();
    r.readInt();
    r.readString();
    // Skips the word and the single that follow the name, to reach the dead band.
    r.readWord();
    r.readSingle();
    EXPECT_EQ(r.readSingle(), 0.5f);
    EXPECT_EQ(r.readSingle(), 100.f);
    EXPECT_EQ(r.readSingle(), 114.f);
    EXPECT_EQ(r.readSingle(), 95.f);
    EXPECT_EQ(r.readSingle(), 125.f);

    // Out of order: refused with a message, nothing changes.
    a.send(limits(0.5f, 90, 100, 125, 95));
    got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith("M"));
    EXPECT_EQ(sim->signalService().model().analog(sim->signalService().model().analogPos(1001)).alarmMax, 114.f);
    // The operator has no control right.
    SimVirtualClient &op = client("operator");
    // The operator lacks the control right, so even ordered limits are refused.
    op.send(limits(0.5f, 130, 100, 135, 95));
    EXPECT_TRUE(op.take().value(0).startsWith("M"));
    EXPECT_EQ(sim->signalService().model().analog(sim->signalService().model().analogPos(1001)).alarmMax, 114.f);
}

TEST_F(SimSignalsTest, InformationRequestsAreAnsweredWithTheRecords)
{
    SimVirtualClient &a = client();
    // Analog: read the way the information window reads it.
    a.send(MessageWriter({'W', 'A', 'e'}).writeWord(index(a, 'A', 1008)).bytes());
    QList<QByteArray> got = a.take();
    ASSERT_EQ(got.size(), 1);
    MessageReader r(got[0], 3);
    EXPECT_EQ(r.readInt(), 1008);
    EXPECT_EQ(r.readInt(), 10);
    EXPECT_EQ(r.readInt(), 2);
    EXPECT_EQ(r.readString(), "Northfield F1 current");
    r.readWord();
    r.readSingle();
    // Skips five singles (dead band and the four limits), then reads unit and protection type.
    r.skip(20);
    EXPECT_EQ(r.readString(), "A");
    EXPECT_EQ(r.readString(), "Overcurrent");
    r.readSingle();
    // 400 sits where the record test puts nominalCurrent.
    EXPECT_EQ(r.readSingle(), 400.f);
    EXPECT_EQ(r.readWord(), 1);      // save events
    EXPECT_EQ(r.readWord(), 900);
    EXPECT_EQ(r.readWord(), 1);
    EXPECT_EQ(r.readWord(), 3);      // priority
    EXPECT_EQ(r.readWord(), 0);      // precision: the digits
    EXPECT_EQ(r.readWord(), 0);
    r.readSingle();
    EXPECT_EQ(r.readSingle(), 0.f);
    EXPECT_EQ(r.readSingle(), 400.f);
    EXPECT_EQ(r.readUWord(), SimBits::Confirmed | SimBits::FieldRequestable);
    EXPECT_EQ(r.readInt(), 10);
    EXPECT_EQ(r.readInt(), 2);
    EXPECT_EQ(r.readWord(), 2);
    // Skips the 8-byte last-changed time; the next 8 bytes start with the marker for a time that
    // was never set.
    r.skip(8);
    EXPECT_EQ(uint8_t(r.readRaw(8)[0]), SimMessages::TimeEmpty);   // never controlled
    EXPECT_EQ(r.readByte(), 1);
    EXPECT_TRUE(r.atEnd());

    // Digital.
    a.send(MessageWriter({'W', 'D', 'e'}).writeWord(index(a, 'D', 2003)).bytes());
    const QByteArray info = a.take().value(0);
    MessageReader d(info, 3);
    EXPECT_EQ(d.readInt(), 2003);
    d.readInt();
    d.readInt();
    EXPECT_EQ(d.readString(), "Northfield L1 earthing switch Q8");
    EXPECT_EQ(d.readWord(), 2);      // normal state
    EXPECT_EQ(d.readWord(), 2);      // pseudo mode
    // Skips two words (save measurements and priority) and the two 8-byte times, to reach the
    // status.
    d.skip(4 + 16);
    EXPECT_EQ(d.readUWord(), SimBits::Confirmed);
    // Skips the two ints that follow the status, to reach the alarm byte.
    d.skip(8);
    EXPECT_EQ(d.readByte(), 1);
    EXPECT_TRUE(d.atEnd());
}

TEST_F(SimSignalsTest, FieldRequestSendsTheValueOfThatMoment)
{
    SimVirtualClient &a = client();
    // A field request carries the signal number, not an index, and is answered with one value
    // message.
    a.send(wInt('W', 'A', 'i', 1003));
    QList<QByteArray> got = a.take();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(analogValue(got[0]).index, index(a, 'A', 1003));
    // Calculated signals and signals the client lacks are not requested.
    a.send(wInt('W', 'A', 'i', 1010));
    a.send(wInt('W', 'A', 'i', 1101));
    EXPECT_TRUE(a.take().isEmpty());
}

TEST_F(SimSignalsTest, DeletionRenumbersEveryClientsLists)
{
    SimVirtualClient &nf = client("demo", 2);
    SimVirtualClient &map = client("engineer", 1);
    nf.send(subscribe(2004));
    map.send(subscribe(2004));
    nf.take();
    map.take();
    const int nfIndex = index(nf, 'D', 2001), mapIndex = index(map, 'D', 2001);
    const int control2004 = index(nf, 'C', 3004);
    ASSERT_TRUE(sim->deleteSignal('D', 2001));
    // Each client is told the deleted index in its own list, and a second delete of the same
    // signal fails.
    EXPECT_EQ(nf.take(), QList<QByteArray>{SimMessages::signalDeleted('D', nfIndex)});
    EXPECT_EQ(map.take(), QList<QByteArray>{SimMessages::signalDeleted('D', mapIndex)});
    EXPECT_FALSE(sim->deleteSignal('D', 2001));
    // The following signals and the controls behind the removed one moved up.
    ASSERT_TRUE(sim->setDigital(2004, 2));
    const DigitalState d = digitalState(nf.take().value(0));
    EXPECT_EQ(d.index, index(nf, 'D', 2004));
    EXPECT_EQ(d.index, nfIndex + 2);            // 2001 2002 2003 2004 -> 2002 2003 2004
    // The control of 2001 is gone as well, so later control indexes shift down by one.
    EXPECT_EQ(d.controlIndex, control2004 - 1);
    EXPECT_EQ(digitalState(map.take().value(0)).index, index(map, 'D', 2004));

    // Analog deletion; the output keeps its place.
    const int u = index(nf, 'A', 1007);
    ASSERT_TRUE(sim->deleteSignal('A', 1001));
    // 1001 was at index 0, so 1007 moves up by one, while the output list is untouched.
    EXPECT_EQ(nf.take(), QList<QByteArray>{SimMessages::signalDeleted('A', 0)});
    EXPECT_EQ(index(nf, 'A', 1007), u - 1);
    EXPECT_EQ(index(nf, '+', 4001), 0);
    EXPECT_FALSE(sim->setAnalog(1001, 1, -1));
    // Later schema requests leave deleted signals out.
    nf.send(schemaRequest(2));
    const QList<QByteArray> again = nf.take();
    EXPECT_FALSE(definedNumbers(again, "WAx").contains(1001));
    EXPECT_FALSE(definedNumbers(again, "WDg").contains(2001));
    // Later schema requests send five controls instead of six, because 2001's control went with
    // it.
    EXPECT_EQ(SimVirtualClient::only(again, "WCg").size(), 5);
}

TEST_F(SimSignalsTest, OutputsAreLockedThenSet)
{
    SimVirtualClient &a = client();
    SimVirtualClient &b = client("engineer");
    SimVirtualClient &op = client("operator");
    const int o = index(a, '+', 4001);
    // A lock request carries the output index and 1 to take or 0 to release. A set request carries
    // the index, a single and a formula byte.
    auto lock = [&](int on) { return MessageWriter({'W', '+', 'k'}).writeWord(o).writeWord(on).bytes(); };
    auto set = [&](float v, char formula = 'f') {
        return MessageWriter({'W', '+', 'a'}).writeWord(o).writeSingle(v).writeByte(uint8_t(formula)).bytes();
    };
    // Setting without the lock is forbidden.
    a.send(set(21));
    // A set without the lock is answered with the unchanged value and status 0x0200, the same
    // answer as a value out of range.
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::outputValue(o, 20.6f, 0x0200, false)});
    a.send(lock(1));
    // Granting answers with the lock and then the current value with status 1.
    EXPECT_EQ(a.take(), (QList<QByteArray>{SimMessages::outputLock(o, true), SimMessages::outputValue(o, 20.6f, 1, false)}));
    // While a holds the lock, b is refused, and so is the operator.
    b.send(lock(1));
    EXPECT_EQ(b.take(), QList<QByteArray>{SimMessages::outputLock(o, false)});
    op.send(lock(1));
    EXPECT_EQ(op.take(), QList<QByteArray>{SimMessages::outputLock(o, false)});
    // Outside 19.5..21.5: forbidden, unchanged.
    a.send(set(23));
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::outputValue(o, 20.6f, 0x0200, false)});
    // Accepted: the holder and the subscribers of the analog signal see it.
    b.send(subscribe(1007));
    b.take();
    // An accepted value reaches the lock holder and every subscriber of 1007, and is logged with
    // the signal's name.
    a.send(set(21.2f));
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::outputValue(o, 21.2f, 1, false)});
    EXPECT_EQ(b.take(), QList<QByteArray>{SimMessages::outputValue(o, 21.2f, 1, false)});
    EXPECT_TRUE(logged("Set value 21.2 for Northfield T1 voltage set point"));
    // Released, the other client gets it; a client that goes away releases its lock.
    a.send(lock(0));
    // Releasing the lock gets no answer.
    EXPECT_TRUE(a.take().isEmpty());
    b.send(lock(1));
    EXPECT_EQ(b.take().value(0), SimMessages::outputLock(o, true));
    // Closing b frees its lock, so a can take it again.
    sim->closeClient(b.id());
    a.send(lock(1));
    EXPECT_EQ(a.take().value(0), SimMessages::outputLock(o, true));
}

TEST_F(SimSignalsTest, SystemStatusGoesToItsSubscribers)
{
    SimVirtualClient &a = client("demo", -100);
    // Each "sr" request subscribes to one part of the status and is answered with its current
    // state. "srs" returns the addresses and state of both servers.
    a.send("srs");
    const SimSystemStatus &st = sim->plant().systemStatus;
    EXPECT_EQ(a.take(), (QList<QByteArray>{
                            SimMessages::statusServerAddresses(true, st.serverA.address1, st.serverA.address2),
                            SimMessages::statusServerState(true, 1),
                            SimMessages::statusServerAddresses(false, st.serverB.address1, st.serverB.address2),
                            SimMessages::statusServerState(false, 2)}));
    a.send("src");
    // "src" answers with eight messages.
    EXPECT_EQ(a.take().size(), 8);
    a.send("srm");
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::statusMultiplexer(1)});
    a.send("srl");
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::statusClients({"demo@virtual"})});

    // Changes on command; the client list follows logins and disconnections.
    SimStatus &status = sim->systemStatus();
    // A change is pushed at once to the parts this client subscribed to. An unknown concentrator
    // (9) is refused and pushes nothing.
    EXPECT_TRUE(status.setServerState(true, 3));
    EXPECT_TRUE(status.setConcentratorState(2, false, 3));
    EXPECT_FALSE(status.setConcentratorState(9, true, 1));
    EXPECT_TRUE(status.setMultiplexer(2));
    EXPECT_EQ(a.take(), (QList<QByteArray>{SimMessages::statusServerState(true, 3),
                                           SimMessages::statusConcentratorState(false, 2, 3),
                                           SimMessages::statusMultiplexer(2)}));
    SimVirtualClient &b = client("operator", -100);
    // A login pushes the new client list to status subscribers; the new client, not subscribed,
    // gets nothing.
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::statusClients({"demo@virtual", "operator@virtual"})});
    EXPECT_TRUE(b.take().isEmpty());
    sim->closeClient(b.id());
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::statusClients({"demo@virtual"})});
    // 'u','a' releases everything.
    a.send("ua");
    EXPECT_TRUE(status.setServerState(false, 1));
    EXPECT_TRUE(a.take().isEmpty());
}

TEST_F(SimSignalsTest, MovieFilesAreKeptPerKey)
{
    SimVirtualClient &a = client("demo", -100);
    auto command = [](const QString &verb, const QString &key, const QString &text) {
        return MessageWriter({'c'}).writeString(verb).writeString(key).writeString(text).bytes();
    };
    // Saving stores the text under the key without an answer. Opening answers with the text, or
    // with an empty text for an unknown key.
    a.send(command("savefile:flash", "day1", "a=1\nb=2"));
    EXPECT_TRUE(a.take().isEmpty());
    a.send(command("openfile:flash", "day1", "_level0.data"));
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::clientOpenFile("_level0.data", "a=1\nb=2")});
    a.send(command("openfile:flash", "nothing", "_level0.data"));
    EXPECT_EQ(a.take(), QList<QByteArray>{SimMessages::clientOpenFile("_level0.data", "")});

    // In a folder they outlive the server; keys cannot leave it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim->flashFiles().setFolder(dir.filePath("files")));
    // Each of these keys is refused, so no file is written, neither inside the folder nor above
    // it.
    for (const char *bad : {"../escape", "a/b", "", ".hidden", "c:x", "x\\y"}) {
        a.send(command("savefile:flash", bad, "x"));
        EXPECT_FALSE(SimFlashFiles::validKey(bad)) << bad;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("escape.cfg")));
    EXPECT_EQ(QDir(dir.filePath("files")).entryList(QDir::Files), QStringList());
    a.send(command("savefile:flash", "week-2.v1", "kept"));
    // A saved key becomes the file name with ".cfg" appended.
    EXPECT_TRUE(QFile::exists(dir.filePath("files/week-2.v1.cfg")));
    // A fresh server pointed at the same folder finds the file saved by the old one.
    start(quietDemoPlant());
    ASSERT_TRUE(sim->flashFiles().setFolder(dir.filePath("files")));
    SimVirtualClient &b = client("demo", -100);
    b.send(command("openfile:flash", "week-2.v1", "v"));
    EXPECT_EQ(b.take(), QList<QByteArray>{SimMessages::clientOpenFile("v", "kept")});

    // The movie's refresh on command.
    EXPECT_TRUE(sim->sendRefreshFlash(b.id()));
    EXPECT_EQ(b.take(), QList<QByteArray>{SimMessages::clientCommand("refresh:flash")});
}

TEST_F(SimSignalsTest, MalformedOrMisdirectedRequestsChangeNothing)
{
    SimVirtualClient &a = client();
    a.send(subscribe(1001));
    a.take();
    // Truncated bodies, stray type bytes and indexes past the client's lists. Each must give no
    // answer and leave the client's state as it was.
    const QList<QByteArray> bad = {
        QByteArray("WSe\x01", 4),
        QByteArray("WSh\x01\x02", 5),
        QByteArray("WSd", 3),
        QByteArray("WA1\x00", 4),
        QByteArray("WA1\x00\x00\x00", 6),
        QByteArray("WAb\x00\x00\x00\x00\x00\x00", 9),
        QByteArray("WAe", 3),
        QByteArray("WAi\x01", 4),
        QByteArray("WAp\x00", 4),
        QByteArray("WD1\x00\x00", 5),
        QByteArray("W+k\x00\x00", 5),
        QByteArray("W+a\x00\x00\x00\x00\x00\x00", 9),
        QByteArray("c\x05\x00" "ab", 5),
        QByteArray("sr", 2),
        QByteArray("srx", 3),
        QByteArray("lC\x01\x00", 4),
        QByteArray("WCo\x00\x00", 5),
        // Indexes beyond the client's lists.
        MessageWriter({'W', 'A', '1'}).writeWord(500).writeWord(0).bytes(),
        MessageWriter({'W', 'A', 'p'}).writeWord(-1).bytes(),
        MessageWriter({'W', 'D', 'e'}).writeWord(8).bytes(),
        MessageWriter({'W', '+', 'k'}).writeWord(1).writeWord(1).bytes(),
        MessageWriter({'W', 'C', 'j'}).writeWord(500).bytes(),
        MessageWriter({'W', 'C', 'k'}).writeWord(500).writeWord(1).bytes(),
        MessageWriter({'W', 'C', 'a'}).writeWord(500).writeWord(1).bytes(),
    };
    for (const QByteArray &m : bad) {
        a.send(m);
        const QList<QByteArray> got = a.take();
        EXPECT_TRUE(got.isEmpty()) << m.toHex().toStdString();
    }
    // The short bodies are noted in the log as malformed.
    EXPECT_TRUE(logged("malformed"));
    // Still subscribed, still served.
    ASSERT_TRUE(sim->setAnalog(1001, 116, -1));
    EXPECT_EQ(analogValue(a.take().value(0)).value, 116.f);
    // The truncated measurement request did not forbid the first analog.
    EXPECT_TRUE(sim->signalService().model().analog(0).measurementAllowed);

    // Random bytes after the type bytes of every family.
    QRandomGenerator rng(17);
    for (const char *type : {"WSe", "WSh", "WA1", "WAb", "WAe", "WAi", "WAp", "WD1", "WDe", "WDp", "W+k", "W+a", "c", "sr", "lC"}) {
        for (int k = 0; k < 50; ++k) {
            QByteArray m(type);
            const int n = int(rng.bounded(12));
            for (int i = 0; i < n; ++i)
                m += char(rng.bounded(256));
            a.send(m);
        }
    }
    a.take();
    a.send(subscribe(1001));
    // The session survives all of it: bad input does not drop the client.
    ASSERT_TRUE(sim->session(a.id()));
}

TEST_F(SimSignalsTest, ScenarioCommandsDriveThePlant)
{
    SimVirtualClient &a = client();
    a.send(subscribe(1001));
    a.send(subscribe(2006));
    // Subscribing to 1001, 2006 and the server status decides which of the scenario's effects
    // reach this client.
    a.send("srs");
    a.take();
    SimScenario scenario;
    QString error;
    ASSERT_TRUE(scenario.parse("set analog 1001 122.5\n"
                               "set analog 1001 115 0x8202\n"
                               "set digital 2006 0\n"
                               "trip 2006\n"
                               "set output 4001 21\n"
                               "status server B 3\n"
                               "status concentrator 1 A 0\n"
                               "status multiplexer 2\n"
                               "delete digital 2002\n"
                               "rate 0\n",
                               &error))
        << error.toStdString();
    bool done = false, ok = false;
    QObject::connect(&scenario, &SimScenario::finished, [&](bool o, bool, const QString &m) {
        done = true;
        ok = o;
        error = m;
    });
    scenario.start(*sim);
    ASSERT_TRUE(SimScript::waitUntil([&] { return done; }, 5000));
    EXPECT_TRUE(ok) << error.toStdString();
    const QList<QByteArray> got = a.take();
    QByteArray types;
    for (const QByteArray &m : got)
        types += m.left(3) + ' ';
    // The output, concentrator, multiplexer and rate lines reach a with no message, because a did
    // not subscribe to them. Only the multiplexer is checked, through the server state.
    EXPECT_EQ(types, "WAa WAa WDa WDa sus WDd ");
    EXPECT_EQ(analogValue(got[0]).status & SimBits::AlarmLimit, SimBits::AlarmLimit);
    // An explicit status in the scenario line replaces the computed one.
    EXPECT_EQ(analogValue(got[1]).status, 0x8202);
    EXPECT_EQ(digitalState(got[2]).state, 0);
    EXPECT_EQ(digitalState(got[3]).state, 2);
    EXPECT_EQ(got[4], SimMessages::statusServerState(false, 3));
    EXPECT_EQ(sim->systemStatus().state().multiplexer, 2);

    // Errors: syntax at parse time, unknown signals when run.
    struct Case { const char *text; const char *error; };
    const Case cases[] = {
        {"set analog x 1", "line 1: set analog N VALUE"},
        {"set digital 2001 7", "line 1: set analog N VALUE"},
        {"trip", "line 1: trip takes the number of a breaker"},
        {"delete thing 5", "line 1: delete analog N or delete digital N"},
        {"status server C 1", "line 1: status server A|B STATE"},
        {"rate -1", "line 1: rate takes updates per second"},
        {"refresh now", "line 1: refresh takes nothing"},
    };
    for (const Case &c : cases) {
        SimScenario s;
        QString e;
        EXPECT_FALSE(s.parse(c.text, &e)) << c.text;
        EXPECT_TRUE(e.startsWith(c.error)) << e.toStdString();
    }
    SimScenario unknown;
    // Parsing accepts any number; the unknown breaker fails only when run, and finished reports
    // that.
    ASSERT_TRUE(unknown.parse("trip 4242\n", &error));
    done = false;
    QObject::connect(&unknown, &SimScenario::finished, [&](bool o, bool, const QString &m) {
        done = true;
        ok = o;
        error = m;
    });
    unknown.start(*sim);
    ASSERT_TRUE(SimScript::waitUntil([&] { return done; }, 5000));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains("no such signal")) << error.toStdString();
}

// Over a socket, with the server's own timers: a client that subscribed gets a stream of
// its values, nothing else.
TEST(SimSignalsSocket, SubscribedValuesStreamAtTheRate)
{
    SimPlant plant = quietDemoPlant();
    // A rate of 200 a second gives 40 values well within the wait.
    plant.simulation.rate = 200;
    SimServer sim(plant);
    sim.log().setLevel(SimLog::Error);
    // Port 0 lets the system pick a free port, read back through serverPort().
    ASSERT_TRUE(sim.listen(0));
    SimScript script(sim);
    RawClient c;
    ASSERT_TRUE(c.connectTo(sim.serverPort()));
    c.login("operator", "operator");
    ASSERT_TRUE(c.expect("LA"));
    c.sendMessage(schemaRequest(4));   // millbrook: 1201, 1202, 2201, 2202
    // The output count is the last list of the schema answer, so draining after it leaves the
    // queue empty before subscribing.
    ASSERT_TRUE(c.expect("W+n"));
    c.drain();
    c.sendMessage(subscribe(1202));
    int values = 0;
    bool other = false;
    SimScript::waitUntil([&] {
        for (const RawClient::Received &r : c.drain()) {
            if (r.message.startsWith("WAa"))
                ++values;
            // 1202 is the second analog of this schema and so has index 1; any other message or
            // index marks a leak.
            if (!r.message.startsWith("WAa") || analogValue(r.message).index != 1)
                other = true;
        }
        return values >= 40;
    }, 5000);
    // The wait's result is not asserted; this count reports a shortfall instead.
    EXPECT_GE(values, 40);
    EXPECT_FALSE(other);
    EXPECT_FALSE(c.framingError());
}
