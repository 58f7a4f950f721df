/*
 * Exercises the analog output list of the live signal model by feeding server messages through the
 * fixture's receive and reading back the outputs, the bytes queued for the sender, the log and the
 * calls made on a recording panel dialog. The helpers build the three incoming sub-messages:
 * definition, value and lock answer. The fixture announces and defines two outputs and attaches
 * the dialog to the first. The tests cover definition order, value delivery, the lock handshake,
 * and sending new values only while locked. They also check that each truncated message leaves the
 * state unchanged and logs only exception lines.
 */
#include "LiveSignalTestSupport.h"

using namespace livetest;

namespace {

class PanelDialog : public AnalogSignalDialog
{
public:
    QStringList calls;
    bool isVisible() const override { return true; }
    bool informationRequested() const override { return false; }
    void setMeasurementAllowed(bool) override {}
    void refreshOutputPanel(bool showResult) override
    {
        calls << (showResult ? QStringLiteral("refresh with result") : QStringLiteral("refresh"));
    }
    void setOutputPanelVisible(bool v) override { calls << (v ? QStringLiteral("show") : QStringLiteral("hide")); }
    void release() override {}   // owned by the test
};

// Builds a definition message: output index, index of the analog signal it belongs to, the id,
// then an int that the loading test expects to find back in outputNumber.
QByteArray outputG(int index, int analogIndex, qint32 number, const QString &name)
{
    MessageWriter w{'W', '+', 'g'};
    w.writeWord(index).writeWord(analogIndex);
    writeIdTo(w, makeId(number, name)).writeInt(4711);
    return w.bytes();
}

// Builds a value message; the formula flag goes out as one byte, 1 or 0, and the test expects it
// back in useFormula.
QByteArray outputA(int index, float value, int flags, bool formula)
{
    return MessageWriter{'W', '+', 'a'}.writeWord(index).writeSingle(value).writeWord(flags).writeByte(formula ? 1 : 0)
        .bytes();
}

// Builds a lock message; the same layout serves as the client's request or release (granted 1 or
// 0) and as the server's answer.
QByteArray outputK(int index, int granted)
{
    return MessageWriter{'W', '+', 'k'}.writeWord(index).writeWord(granted).bytes();
}

struct OutputFixture : LiveFixture
{
    PanelDialog dialog;

    // Announces two outputs, defines both and attaches the dialog only to output 0; the final take
    // discards anything queued for the server, so later checks see only the test's own messages.
    void load()
    {
        receive(MessageWriter{'W', '+', 'n'}.writeWord(2).bytes());
        receive(outputG(0, 3, 900, QStringLiteral("OUT1")));
        receive(outputG(1, 4, 901, QStringLiteral("OUT2")));
        live.outputs.at(0)->dialog = &dialog;
        sender.take();
    }

    // One line per output plus the expected and received counts, so a single comparison detects
    // any change of a stored field.
    QStringList snapshot() const
    {
        QStringList out;
        for (const auto &o : live.outputs)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(o->index).arg(o->defined).arg(o->analogIndex)
                       .arg(double(o->lastValue)).arg(o->flags).arg(o->useFormula).arg(o->lockState).arg(o->id.number);
        out << QStringLiteral("%1 %2").arg(live.outputs.expectedCount()).arg(live.outputs.receivedCount());
        return out;
    }
};

} // namespace

TEST_F(OutputFixture, LoadingAndDefinitions)
{
    receive(MessageWriter{'W', '+', 'n'}.writeWord(2).bytes());
    ASSERT_EQ(live.outputs.size(), 2);
    EXPECT_EQ(live.outputs.at(1)->index, 1);
    EXPECT_FALSE(live.outputs.at(1)->defined);
    EXPECT_FALSE(live.outputs.loaded());
    // Definitions arrive out of order; loaded turns true only once both announced indexes are
    // defined.
    receive(outputG(1, 4, 901, QStringLiteral("OUT2")));
    receive(outputG(0, 3, 900, QStringLiteral("OUT1")));
    EXPECT_TRUE(live.outputs.loaded());
    const AOutput &o = *live.outputs.at(1);
    EXPECT_EQ(o.analogIndex, 4);
    EXPECT_EQ(o.id.name, QStringLiteral("OUT2"));
    EXPECT_EQ(o.outputNumber, 4711);
    EXPECT_EQ(o.lockState, AOutput::Idle);
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("AOutputUnit: add 1 901")));
    receive(outputG(2, 5, 902, QStringLiteral("OUT3")));   // appended
    EXPECT_EQ(live.outputs.size(), 3);
    receive(MessageWriter{'W', '+', 'z'}.writeWord(0).bytes());   // other sub-messages ignored
    EXPECT_EQ(live.outputs.size(), 3);

    // The three kinds of this model make up dataReady with the controls.
    EXPECT_EQ(ctx.signalLists.list(SignalKind::Analog), &live.analog);
    EXPECT_EQ(ctx.signalLists.list(SignalKind::Digital), &live.digital);
    EXPECT_EQ(ctx.signalLists.list(SignalKind::AOutput), &live.outputs);
}

TEST_F(OutputFixture, ValuesReachDefinedOutputsOnly)
{
    receive(MessageWriter{'W', '+', 'n'}.writeWord(2).bytes());
    receive(outputG(0, 3, 900, QStringLiteral("OUT1")));
    live.outputs.at(0)->dialog = &dialog;
    live.outputs.at(1)->dialog = &dialog;
    receive(outputA(1, 5.0f, 1, true));   // not defined
    EXPECT_EQ(live.outputs.at(1)->lastValue, 0.0f);
    EXPECT_TRUE(dialog.calls.isEmpty());
    // Output 0 is defined, so value, flags and formula flag are stored, and the dialog is
    // refreshed once with the result shown.
    receive(outputA(0, 42.5f, 0x0200, true));
    EXPECT_EQ(live.outputs.at(0)->lastValue, 42.5f);
    EXPECT_EQ(live.outputs.at(0)->flags, 0x0200);
    EXPECT_TRUE(live.outputs.at(0)->useFormula);
    EXPECT_EQ(dialog.calls, QStringList{"refresh with result"});
}

TEST_F(OutputFixture, LockGrantAndRefusal)
{
    load();
    AOutput &o = *live.outputs.at(0);
    // The request moves the output to LockRequested and queues one lock message; the refused
    // second request queues nothing, so exactly one message is taken below.
    EXPECT_TRUE(live.outputs.requestLock(o));
    EXPECT_EQ(o.lockState, AOutput::LockRequested);
    EXPECT_FALSE(live.outputs.requestLock(o));   // only from idle
    EXPECT_EQ(sender.take(), QList<QByteArray>{outputK(0, 1)});

    // The server's grant locks the output; the dialog is refreshed first and its panel shown
    // after, in that order.
    receive(outputK(0, 1));
    EXPECT_EQ(o.lockState, AOutput::Locked);
    EXPECT_EQ(dialog.calls, (QStringList{"refresh", "show"}));
    dialog.calls.clear();

    // A refusal (granted 0) returns to Idle and hides the panel without a refresh.
    receive(outputK(0, 0));
    EXPECT_EQ(o.lockState, AOutput::Idle);
    EXPECT_EQ(dialog.calls, QStringList{"hide"});

    EXPECT_FALSE(live.outputs.releaseLock(o));   // idle: nothing to release
    EXPECT_TRUE(sender.take().isEmpty());
    // Request followed by release queues the request with 1 and then the release with 0.
    live.outputs.requestLock(o);
    EXPECT_TRUE(live.outputs.releaseLock(o));
    EXPECT_EQ(o.lockState, AOutput::Idle);
    EXPECT_EQ(sender.take(), (QList<QByteArray>{outputK(0, 1), outputK(0, 0)}));

    receive(outputK(7, 1));   // not in the list
    EXPECT_EQ(o.lockState, AOutput::Idle);
}

TEST_F(OutputFixture, ApplySendsOnlyUnderLock)
{
    load();
    AOutput &o = *live.outputs.at(0);
    receive(outputA(0, 12.5f, 1, false));

    // Idle: nothing goes out and the server's log records nothing.
    EXPECT_FALSE(live.outputs.apply(o, 13.25f, false));
    EXPECT_EQ(o.newValue, 13.25f);
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("AOutput: OUT1 12.5 -> 13.25 not sent, output not locked")));

    live.outputs.requestLock(o);
    receive(outputK(0, 1));
    sender.take();
    // Each send under a lock puts the value with the formula flag as the byte 't' or 'f' and is
    // followed by a log message to the server. The old value in both log texts stays 12.5 because
    // lastValue only changes with the server's own value messages, not with apply.
    EXPECT_TRUE(live.outputs.apply(o, 13.25f, true));
    EXPECT_TRUE(live.outputs.apply(o, 0.1f, false));
    EXPECT_EQ(o.newValue, 0.1f);
    const QList<QByteArray> expected{
        MessageWriter{'W', '+', 'a'}.writeWord(0).writeSingle(13.25f).writeByte('t').bytes(),
        MessageWriter{'l', 'C'}.writeWord(1).writeString(QStringLiteral("AOutput"))
            .writeString(QStringLiteral("OUT1 12.5 -> 13.25")).bytes(),
        MessageWriter{'W', '+', 'a'}.writeWord(0).writeSingle(0.1f).writeByte('f').bytes(),
        MessageWriter{'l', 'C'}.writeWord(1).writeString(QStringLiteral("AOutput"))
            .writeString(QStringLiteral("OUT1 12.5 -> 0.1")).bytes(),
    };
    EXPECT_EQ(sender.take(), expected);
}

TEST_F(OutputFixture, MalformedMessagesChangeNothing)
{
    load();
    takeLog();
    // One message of each incoming kind; the 'n' with count 5 would otherwise resize the list.
    const QList<QByteArray> messages{
        MessageWriter{'W', '+', 'n'}.writeWord(5).bytes(),
        outputG(2, 1, 5, QStringLiteral("X")),
        outputA(0, 1.0f, 1, true),
        outputK(0, 1),
    };
    const QStringList before = snapshot();
    // Every cut produced by truncations is received in turn and must leave the snapshot unchanged;
    // the log for each message must be non-empty and hold only lines with the exception prefix.
    for (const QByteArray &m : messages) {
        for (const QByteArray &cut : truncations(m)) {
            receive(cut);
            ASSERT_EQ(snapshot(), before) << "after " << cut.toHex().constData();
        }
        const QStringList log = takeLog();
        ASSERT_FALSE(log.isEmpty());
        for (const QString &line : log)
            EXPECT_TRUE(line.startsWith(QStringLiteral("EXCEPT #1003 "))) << line.toStdString();
    }
    // No cut reached the dialog, so no refresh or panel change was made.
    EXPECT_TRUE(dialog.calls.isEmpty());
}
