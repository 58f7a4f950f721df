/*
 * Tests the window geometry helpers: writing a rectangle and reading it back, rejecting damaged,
 * missing or linked files, centring a default size on a screen, and deciding whether a stored
 * place still lies enough on the present screens. As the damaged cases show, a stored file holds
 * x, y, width and height as four CRLF-terminated numbers.
 */
#include "app/platform/UserState.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(WindowGeometry, StoredFileRoundTripAndDamagedFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mainform.dat");
    ASSERT_TRUE(writeWindowGeometry(path, QRect(100, 50, 1280, 720)));
    EXPECT_EQ(readWindowGeometry(path), QRect(100, 50, 1280, 720));

    struct Case { const char *name; QByteArray content; };
    // In the two edge cases, 2147483000 plus 1280 or 720 passes the int maximum of 2147483647, so
    // that edge cannot be represented. The 728x25 case is expected to be rejected as too small.
    const Case damaged[] = {
        {"empty", ""},
        {"short", "1\r\n2\r\n3\r\n"},
        {"garbage", "x\r\ny\r\nz\r\nw\r\n"},
        {"too small to use", "0\r\n0\r\n728\r\n25\r\n"},
        {"negative size", "0\r\n0\r\n-800\r\n600\r\n"},
        {"right edge beyond the coordinates", "2147483000\r\n0\r\n1280\r\n720\r\n"},
        {"bottom edge beyond the coordinates", "0\r\n2147483000\r\n1280\r\n720\r\n"},
    };
    // The same path is truncated and rewritten for each case, and every case must read back as no
    // value.
    for (const Case &c : damaged) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_FALSE(readWindowGeometry(path).has_value()) << c.name;
    }
    EXPECT_FALSE(readWindowGeometry(dir.filePath("missing.dat")).has_value());
}

// The geometry file swapped for a link out of its folder: nothing is written through it.
TEST(WindowGeometry, LinkOutOfTheFolderIsNotWrittenThrough)
{
    QTemporaryDir dir, outside;
    const QString victim = outside.filePath("victim.txt");
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    // Replaces the geometry file with a symbolic link to a file in another directory. The write
    // must fail and leave "keep" in that file.
    ASSERT_TRUE(QFile::link(victim, dir.filePath("mainform.dat")));
    EXPECT_FALSE(writeWindowGeometry(dir.filePath("mainform.dat"), QRect(100, 50, 1280, 720)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

TEST(WindowGeometry, PlacementFallsBackToACentredDefault)
{
    const QRect screen(0, 0, 1600, 900);
    // On a 1600x900 screen, the centred 1280x720 default has its top left corner at 160,90.
    const QRect def = defaultWindowGeometry(screen);
    EXPECT_EQ(def.size(), QSize(1280, 720));
    EXPECT_EQ(def.center(), screen.center());

    EXPECT_EQ(placeWindow(std::nullopt, screen), def);
    EXPECT_EQ(placeWindow(QRect(10, 10, 800, 600), screen), QRect(10, 10, 800, 600));
    // A window left on a screen that is gone, or almost entirely off this one.
    EXPECT_EQ(placeWindow(QRect(3000, 10, 800, 600), screen), def);
    // This window overlaps the screen by only 100x100 of its 800x600, so the default is used
    // instead.
    EXPECT_EQ(placeWindow(QRect(1500, 800, 800, 600), screen), def);
}

TEST(WindowGeometry, AStoredPlaceIsUsableWhenAQuarterOfItIsOnOneScreen)
{
    const QList<QRect> two{QRect(0, 0, 1600, 900), QRect(1600, 0, 1920, 1080)};
    const struct
    {
        QRect stored;
        bool usable;
    } cases[] = {
        {QRect(10, 10, 800, 600), true},
        {QRect(2000, 100, 800, 600), true},            // on the second screen
        {QRect(1400, 100, 400, 300), true},            // across both, half on each
        {QRect(1500, 1000, 800, 600), false},          // a sliver of the second screen only
        {QRect(-30000, 40000, 1140, 544), false},      // nowhere
        {QRect(0, 0, 100000, 100000), false},          // a damaged size: covers all, mostly off
        {QRect(100, 100, 0, 300), false},              // no size at all
        {QRect(100, 100, -50, 300), false},
    };
    // For 1500,1000 at 800x600, the second screen holds 700x80, which is 56000 of 480000 and under
    // a quarter. For 1400,100 at 400x300, the first screen holds 60000 of 120000, which is a half.
    // The 100000x100000 case far exceeds any screen's area.
    for (const auto &c : cases)
        EXPECT_EQ(storedPlaceUsable(c.stored, two), c.usable) << c.stored.x() << "," << c.stored.y() << " "
                                                             << c.stored.width() << "x" << c.stored.height();
    // With an empty screen list, no stored place counts as usable.
    EXPECT_FALSE(storedPlaceUsable(QRect(10, 10, 800, 600), {}));
}

} // namespace
