// The event windows' layout files: valid, short, out of order, garbage, missing.
#include "EventTestSupport.h"

#include "events/WindowParameterFile.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Each row gives the bytes to write, whether load must return values, and a log line that must
// appear exactly once.
struct ParamCase
{
    const char *what;
    QByteArray content;   // "<none>" for a missing file
    bool applied;
    QString logged;       // a line that must be logged
};

// Each case runs in its own temporary folder set as the current directory, with the file's log
// captured.
class WindowParameters : public ::testing::TestWithParam<ParamCase>
{
protected:
    QTemporaryDir dir;
    ClientLog log;
    linktest::LogCapture logs{log};
    QString previous = QDir::currentPath();
    void SetUp() override { QDir::setCurrent(dir.path()); }
    void TearDown() override { QDir::setCurrent(previous); }
};

// This is the valid thirteen-line CRLF layout, and every other case is made by cutting or
// replacing a part of it.
const QByteArray kDefaultE = "231\r\n105\r\n1465\r\n754\r\n55\r\n227\r\n325\r\n444\r\n569\r\n698\r\n953\r\n1069\r\n-237\r\n";

TEST_P(WindowParameters, AreCheckedAndRepaired)
{
    const ParamCase &c = GetParam();
    const QString path = dir.filePath("eventformE.dat");
    // For the missing case nothing is written, so load meets no file at all.
    if (c.content != "<none>") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    WindowParameterFile file(QStringLiteral("eventformE.dat"), log);
    const auto values = file.load();
    // In every case of the table a close still saves, even after the file was rejected, so a bad
    // file is replaced by a good one.
    EXPECT_TRUE(file.saveOnClose()) << c.what;
    EXPECT_EQ(!values.empty(), c.applied) << c.what;
    EXPECT_EQ(logs.countStartingWith(c.logged), 1) << c.what << "\n" << logs.raw().toStdString();
    if (!c.applied) {
        EXPECT_EQ(QFileInfo(path).size(), 0) << c.what;   // emptied or created empty
    }
    // Closing writes all 13 lines, which load cleanly the next time.
    ASSERT_TRUE(file.save({1, 2, 800, 500, 55, 227, 325, 444, 569, 698, 953, 1069, -237}));
    const auto again = file.load();
    ASSERT_EQ(again.size(), 13u);
    EXPECT_EQ(again[12], -237);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowParameters,
    ::testing::Values(ParamCase{"standard file", kDefaultE, true, "Window parameters loaded from: "},
                      ParamCase{"missing", "<none>", false, "Window parameters not found, using defaults. "},
                      ParamCase{"twelve lines", kDefaultE.left(kDefaultE.lastIndexOf("-237")), false,
                                "Window parameters corrupted, using defaults. "},
                      ParamCase{"two equal edges", QByteArray(kDefaultE).replace("325", "227"), false,
                                "Window parameters corrupted, using defaults. "},
                      ParamCase{"garbage", QByteArray("\x01\x02zz\n\xff\xfe", 7), false,
                                "Window parameters corrupted, using defaults. "},
                      ParamCase{"oversized", kDefaultE + QByteArray(64 * 1024, '\n'), false,
                                "Window parameters larger than 64 KiB, using defaults. "},
                      ParamCase{"cut in the last line", kDefaultE.left(kDefaultE.size() - 4), true,
                                "Window parameters loaded from: "},
                      ParamCase{"a bad size line is skipped", QByteArray(kDefaultE).replace("1465", "wide"), true,
                                "EXCEPT #s01 "}));

// A layout file that is a link out of the folder is neither read nor written through:
// the window keeps its design and the file it points at stays as it is.
TEST_F(WindowParameters, LinkOutOfTheFolderIsLeftAlone)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kDefaultE);
    }
    // The layout name is made a link to a file in another temporary folder.
    ASSERT_TRUE(QFile::link(victim, dir.filePath("eventformE.dat")));
    WindowParameterFile file(QStringLiteral("eventformE.dat"), log);
    EXPECT_TRUE(file.load().empty());
    EXPECT_FALSE(file.saveOnClose());
    // save refuses outright, and load does not empty the target the way a rejected ordinary file
    // is emptied.
    EXPECT_FALSE(file.save({1, 2, 800, 500, 55, 227, 325, 444, 569, 698, 953, 1069, -237}));
    EXPECT_EQ(logs.countStartingWith("Window parameters file leads out of its folder, using defaults. "), 1);
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The target's bytes are unchanged, which shows that neither load nor save wrote through the
    // link.
    EXPECT_EQ(f.readAll(), kDefaultE);
}

} // namespace
