/*
 * Drives FrameReader with byte streams cut into reads in many ways and checks which payloads reach
 * its sink. Frames are 0x00, a two-byte little-endian length, the payload and 0xFF, as built by
 * frame() in the support header. The reader keeps partial-frame state between feed calls, visible
 * through headerState, expectedLength and receivedCount, and a sink that calls reset stops the
 * walk through the rest of the read.
 */
#include "LinkTestSupport.h"
#include "link/FrameReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace linktest;

namespace {

struct Collected
{
    QList<QByteArray> payloads;
    // The sink copies each payload out of the pointer and length it is given.
    FrameReader reader{[this](const char *p, int n) { payloads << QByteArray(p, n); }};
};

// Feeds the chunks in order to one fresh reader and returns what its sink collected.
QList<QByteArray> feedAll(const QList<QByteArray> &chunks)
{
    Collected c;
    for (const QByteArray &chunk : chunks)
        c.reader.feed(chunk.constData(), chunk.size());
    return c.payloads;
}

QList<QByteArray> oneBytePerRead(const QByteArray &stream)
{
    QList<QByteArray> chunks;
    for (char b : stream)
        chunks << QByteArray(1, b);
    return chunks;
}

QByteArray pattern(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char(i * 7 + 3));   // includes 0x00 and 0xFF bytes
    return out;
}

struct ReassemblyCase
{
    const char *name;
    QList<QByteArray> chunks;
    QList<QByteArray> expected;
};

} // namespace

TEST(FrameReader, ReassemblesAsTheReceiveStateMachineSays)
{
    const QByteArray qi = bytes({0xE6, 0x04, 0x00, 'q', 'i', 1});
    const QByteArray a = bytes({'W', 'A', 'a', 1, 0});
    const QByteArray b = bytes({'M', 0, 0xFF, 0x00, 7});
    const QByteArray big = pattern(300);
    const QByteArray bigFrame = frame(big);
    // The expected results show the rules: a byte other than 0x00 where a frame must start drops
    // the rest of that read, a wrong end byte drops only that frame, a zero length lets the byte
    // after it drop the read, and an empty read leaves the state as it was.
    const ReassemblyCase cases[] = {
        {"whole frame", {frame(a)}, {a}},
        {"prefix example 00 06 00 E6 04 00 71 69 01 FF", {bytes({0x00, 0x06, 0x00, 0xE6, 0x04, 0x00, 0x71, 0x69, 0x01, 0xFF})}, {qi}},
        {"one byte per read", oneBytePerRead(frame(a) + frame(b)), {a, b}},
        {"split inside the length", {bytes({0x00, 0x05}), bytes({0x00}) + a + bytes({0xFF})}, {a}},
        {"split after the start byte", {bytes({0x00}), frame(a).mid(1)}, {a}},
        {"split before the end byte", {frame(a).chopped(1), bytes({0xFF})}, {a}},
        {"two frames in one read, in order", {frame(a) + frame(b)}, {a, b}},
        {"garbage discards the rest of the read", {bytes({'x'}) + frame(a), frame(b)}, {b}},
        {"garbage between frames cuts the read", {frame(a) + bytes({0x17}) + frame(b), frame(b)}, {a, b}},
        {"wrong end byte: dropped, next frame parsed", {frame(a, 0xFE) + frame(b)}, {b}},
        {"wrong end byte split over reads", {frame(a, 0x00).chopped(1), bytes({0x00}) + frame(b)}, {b}},
        {"zero length: the byte after it discards the read", {bytes({0, 0, 0, 0xFF}) + frame(a), frame(b)}, {b}},
        {"zero length split: next read starts idle", {bytes({0, 0, 0}), frame(a)}, {a}},
        {"300-byte length 2C 01", {bigFrame}, {big}},
        {"300-byte frame split in three", {bigFrame.left(2), bigFrame.mid(2, 150), bigFrame.mid(152)}, {big}},
        {"largest payload", {frame(pattern(65535))}, {pattern(65535)}},
        {"empty read changes nothing", {frame(a).left(4), QByteArray(), frame(a).mid(4)}, {a}},
    };
    // 300 is 0x012C, so the length bytes of the big frame are 2C 01.
    EXPECT_EQ(bigFrame.mid(1, 2), bytes({0x2C, 0x01}));
    for (const auto &c : cases)
        EXPECT_EQ(feedAll(c.chunks), c.expected) << c.name;
}

TEST(FrameReader, AnySplitOfAValidStreamGivesTheSameFrames)
{
    std::mt19937 rng(7);
    QList<QByteArray> payloads;
    QByteArray stream;
    for (int i = 0; i < 300; ++i) {
        QByteArray p;
        // Every tenth payload may be up to 2000 bytes, the rest up to 40, so frames both fit
        // inside reads and straddle them.
        const int n = 1 + int(rng() % (i % 10 == 0 ? 2000 : 40));
        for (int k = 0; k < n; ++k)
            p.append(char(rng()));
        payloads << p;
        stream += frame(p);
    }
    for (int round = 0; round < 20; ++round) {
        QList<QByteArray> chunks;
        for (qsizetype pos = 0; pos < stream.size();) {
            // The first ten rounds cut reads of 1 to 7 bytes, the others up to 5000, capped at
            // what remains of the stream.
            const qsizetype n = qMin<qsizetype>(1 + rng() % (round < 10 ? 7 : 5000), stream.size() - pos);
            chunks << stream.mid(pos, n);
            pos += n;
        }
        ASSERT_EQ(feedAll(chunks), payloads) << "round " << round;
    }
}

TEST(FrameReader, ResetFromTheSinkEndsTheWalk)
{
    QList<QByteArray> got;
    FrameReader *self = nullptr;
    FrameReader reader([&](const char *p, int n) {
        got << QByteArray(p, n);
        self->reset();   // e.g. the connection was closed by this message
    });
    // self is set after construction because the sink needs the reader it belongs to.
    self = &reader;
    const QByteArray a = bytes({'/'});
    const QByteArray b = bytes({'q', 'i', 1});
    // Whole frames (no copy) and a frame completed across reads take the same path.
    reader.feed((frame(a) + frame(b)).constData(), frame(a).size() + frame(b).size());
    EXPECT_EQ(got, QList<QByteArray>{a});
    got.clear();
    const QByteArray both = frame(a) + frame(b);
    // Two bytes end inside the length, so a is completed from the second read; the reset still
    // drops b.
    reader.feed(both.constData(), 2);
    reader.feed(both.constData() + 2, both.size() - 2);
    EXPECT_EQ(got, QList<QByteArray>{a});
    // After the reset no length is pending and the header state is back to idle.
    EXPECT_EQ(reader.expectedLength(), 0);
    EXPECT_EQ(reader.headerState(), 0);
}

TEST(FrameReader, StateBetweenReadsFollowsTheHeader)
{
    Collected c;
    const QByteArray f = frame(bytes({'A', 'B', 'C'}));
    c.reader.feed(f.constData(), 1);
    // After the start byte the state is 1, after the low length byte 2; once the high byte is read
    // it returns to 0 with length 3 known.
    EXPECT_EQ(c.reader.headerState(), 1);
    c.reader.feed(f.constData() + 1, 1);
    EXPECT_EQ(c.reader.headerState(), 2);
    c.reader.feed(f.constData() + 2, 2);
    EXPECT_EQ(c.reader.headerState(), 0);
    EXPECT_EQ(c.reader.expectedLength(), 3);
    // receivedCount is 1 because the A fed with the header is already gathered.
    EXPECT_EQ(c.reader.receivedCount(), 1);
    c.reader.feed(f.constData() + 4, f.size() - 4);
    EXPECT_EQ(c.payloads, QList<QByteArray>{bytes({'A', 'B', 'C'})});
    EXPECT_EQ(c.reader.expectedLength(), 0);
    // framesDelivered counts sink calls, and expectedLength returns to 0 once the frame is done.
    EXPECT_EQ(c.reader.framesDelivered(), 1u);
}
