#include "sim/SimFrame.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

QList<QByteArray> feedAll(SimFrameReader &r, const QByteArray &bytes, int chunk = 0)
{
    QList<QByteArray> out;
    if (chunk <= 0) {
        r.feed(bytes, out);
        return out;
    }
    for (qsizetype i = 0; i < bytes.size(); i += chunk)
        r.feed(bytes.mid(i, chunk), out);
    return out;
}
} // namespace

TEST(SimFrame, FramesCarryLittleEndianLengthAndEndByte)
{
    EXPECT_EQ(SimFrame::frame("z"), hex("0001007AFF"));
    const QByteArray big(300, 'x');
    const QByteArray f = SimFrame::frame(big);
    ASSERT_EQ(f.size(), 304);
    EXPECT_EQ(f.left(3), hex("002C01"));
    EXPECT_EQ(uint8_t(f.back()), 0xFF);
    // A prefixed 'q','i',1 with version 4, as the client writes it.
    EXPECT_EQ(SimFrame::frame(SimFrame::prefix(4) + QByteArray("qi\x01", 3)), hex("000600E604007169 01FF"));
    // The largest payload still fits; one more byte does not.
    EXPECT_EQ(SimFrame::frame(QByteArray(0xFFFF, 'a')).left(3), hex("00FFFF"));
    EXPECT_TRUE(SimFrame::frame(QByteArray(0x10000, 'a')).isEmpty());
}

TEST(SimFrame, UnwrapTakesOffEveryLeadingPrefix)
{
    struct Case { const char *name; QByteArray payload; QList<int> versions; QByteArray message; bool truncated; };
    const Case cases[] = {
        {"no prefix", "LL", {}, "LL", false},
        {"one prefix", hex("E60300") + "qi", {3}, "qi", false},
        {"announcement", hex("E60400") + "z", {4}, "z", false},
        {"announcement behind a forced prefix", hex("E60200E60400") + "z", {2, 4}, "z", false},
        {"negative version word", hex("E6FFFF") + "M", {-1}, "M", false},
        {"cut inside the prefix", hex("E604"), {}, "", true},
        {"prefix only", hex("E60400"), {4}, "", false},
    };
    for (const Case &c : cases) {
        const SimFrame::Unwrapped u = SimFrame::unwrap(c.payload);
        EXPECT_EQ(u.prefixVersions, c.versions) << c.name;
        EXPECT_EQ(u.message, c.message) << c.name;
        EXPECT_EQ(u.truncatedPrefix, c.truncated) << c.name;
    }
}

TEST(SimFrameReader, ReassemblesAndResynchronises)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        QList<QByteArray> payloads;
        quint64 skipped;
        quint64 badEnds;
    };
    const QByteArray a = hex("000200 4C4C FF");           // "LL"
    const QByteArray b = hex("000300 715A01 FF");         // "qZ\x01"
    const Case cases[] = {
        {"one frame", a, {"LL"}, 0, 0},
        {"two frames in one read", a + b, {"LL", hex("715A01")}, 0, 0},
        {"garbage before a frame is skipped", hex("414243FF") + a, {"LL"}, 4, 0},
        {"garbage between frames", a + hex("7A7A") + b, {"LL", hex("715A01")}, 2, 0},
        {"wrong end byte drops only that frame", hex("000200 4C4C 41") + b, {hex("715A01")}, 0, 1},
        // The dropped frame's end byte is 00 and the next frame follows: both 00s
        // could start a frame; the second does.
        {"wrong end byte 00 then a frame", hex("000200 6162 00") + a, {"LL"}, 0, 1},
        // A length one too long swallows the frame's own end byte; the next frame's
        // start byte becomes the wrong end byte and still starts that frame.
        {"length one too long", hex("000200 61 FF") + a, {"LL"}, 0, 1},
        {"empty payload", hex("000000FF") + a, {"", "LL"}, 0, 0},
        {"header cut at the end waits", a + hex("0005"), {"LL"}, 0, 0},
    };
    for (const Case &c : cases) {
        for (int chunk : {0, 1, 2, 5}) {
            SimFrameReader r;
            const QList<QByteArray> got = feedAll(r, c.input, chunk);
            EXPECT_EQ(got, c.payloads) << c.name << " chunk " << chunk;
            EXPECT_EQ(r.stats().skippedBytes, c.skipped) << c.name << " chunk " << chunk;
            EXPECT_EQ(r.stats().badEndFrames, c.badEnds) << c.name << " chunk " << chunk;
        }
    }
}

TEST(SimFrameReader, ProblemCountersAreReportedOnce)
{
    SimFrameReader r;
    QList<QByteArray> out;
    r.feed(hex("4142") + hex("000100 41 00"), out);
    SimFrameReader::Stats d = r.takeNewProblems();
    EXPECT_EQ(d.skippedBytes, 2u);
    EXPECT_EQ(d.badEndFrames, 1u);
    d = r.takeNewProblems();
    EXPECT_EQ(d.skippedBytes, 0u);
    EXPECT_EQ(d.badEndFrames, 0u);
}

TEST(SimFrameReader, RandomInputNeverBreaksTheNextGoodFrameForLong)
{
    // Whatever came before, once the stream is idle again a good frame gets through;
    // and no input makes the reader fail or hold more than one frame.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 200; ++round) {
        SimFrameReader r;
        QByteArray junk(int(rng.bounded(1, 400)), Qt::Uninitialized);
        for (char &ch : junk)
            ch = char(rng.bounded(256));
        QList<QByteArray> out;
        r.feed(junk, out);
        r.reset();
        out.clear();
        r.feed(SimFrame::frame("WGf"), out);
        ASSERT_EQ(out, QList<QByteArray>{"WGf"}) << "round " << round;
    }
}
