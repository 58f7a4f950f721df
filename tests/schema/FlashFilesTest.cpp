/*
 * Exercises FlashFiles, which turns a movie's file requests into reads and writes under a base
 * directory. Variable files live in CFG, schema files in the current schema's Fix folder, and
 * there is also a file browser on player level 1001 and a save dialog. Each test gets a base
 * folder work inside a temporary root, next to a sibling folder outside whose one file must never
 * change. The object is wired to a recording player, a fake host and a fake save dialog. Reads
 * turn name/value line pairs into player variables under a given prefix. Writes go to the one
 * output file chosen by fileName, getCfg or saveFile, and appendLine and closeFile add to it.
 */
#include "SchemaFakes.h"

#include "link/AnsiCodec.h"
#include "schema/FlashFilesUnit.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <functional>

namespace {

// Records each folder and proposal it is asked about. An empty answer means the operator
// cancelled, and it returns an empty name.
class FakeSaveDialog : public SaveFileDialog
{
public:
    QString getSaveFileName(const QString &folder, const QString &proposed) override
    {
        asked << folder + " | " + proposed;
        return answer.isEmpty() ? QString() : QDir(folder).filePath(answer);
    }
    QStringList asked;
    QString answer;
};

struct Files : ::testing::Test
{
    TestLog tlog;
    QTemporaryDir root;   // root/work is the working directory; root/outside must stay untouched
    RecordingPlayer player;
    FakeHost host;
    FakeSaveDialog dialog;
    FlashFiles files{tlog.log};
    QString base;

    void SetUp() override
    {
        base = root.filePath("work");
        QDir().mkpath(base);
        QDir().mkpath(root.filePath("outside"));
        // CRLF lines ending with END, the same format closeFile writes.
        write(root.filePath("outside/victim.cfg"), "a\r\n1\r\nEND\r\n");
        files.setBaseDirectory(base);
        files.setPlayer(&player);
        files.setHost(&host);
        files.setSaveDialog(&dialog);
    }
    static void write(const QString &path, const QByteArray &bytes, int ageSeconds = 0)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        if (ageSeconds) {
            // The file is reopened because setFileTime works only on an open file. Setting the
            // modification time ageSeconds in the past lets tests order files by age.
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        }
    }
    QByteArray read(const QString &rel) const
    {
        QFile f(QDir(base).filePath(rel));
        // A missing file reads as <missing>, which tells it apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(Files, WriteAndReadBackVariableFile)
{
    // Lines are encoded in the chosen code page, so the non-ASCII line is stored in that encoding
    // rather than as UTF-8.
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
    ASSERT_TRUE(files.fileName("set1"));
    // fileName maps the bare name to CFG/<name>.cfg relative to the base and announces it through
    // the host.
    EXPECT_EQ(files.outputFile(), "CFG/set1.cfg");
    EXPECT_EQ(host.messages, QStringList{"Save to file: CFG/set1.cfg"});
    files.appendLine("feeder.v");
    files.appendLine(QString::fromUtf8("Šiaulių"));
    // closeFile appends END, and every line ends with CR LF.
    files.closeFile();
    EXPECT_EQ(read("CFG/set1.cfg"), QByteArray("feeder.v\r\n\xd0iauli\xf8\r\nEND\r\n"));

    // getCfg reads the pairs back, decoding with the same code page, and sets feeder.v under the
    // given prefix.
    ASSERT_TRUE(files.getCfg("set1", "_level3"));
    EXPECT_EQ(player.vars.value("_level3.feeder.v"), QString::fromUtf8("Šiaulių"));

    // "filename" empties an existing file.
    files.fileName("set1");
    EXPECT_EQ(read("CFG/set1.cfg"), QByteArray());
}

TEST_F(Files, GetCfgOfMissingFileSetsNothingButPointsOutputThere)
{
    // A missing file sets nothing, but it still becomes the output file.
    files.getCfg("absent", "_level0");
    EXPECT_TRUE(player.vars.isEmpty());
    EXPECT_EQ(files.outputFile(), "CFG/absent.cfg");
    // appendLine does not create the CFG folder, so this first line is lost and only the second
    // one is written.
    files.appendLine("x");
    EXPECT_EQ(read("CFG/absent.cfg"), "<missing>");  // CFG/ does not exist yet
    QDir(base).mkpath("CFG");
    files.appendLine("x");
    EXPECT_EQ(read("CFG/absent.cfg"), "x\r\n");
}

TEST_F(Files, ReadFileStopsAfter1000PairsOrAtEnd)
{
    files.resetToSchema("main");
    QByteArray many;
    // 1200 pairs are written, but only the first 1000 are read, ending with v999.
    for (int i = 0; i < 1200; ++i)
        many += "v" + QByteArray::number(i) + "\n" + QByteArray::number(i) + "\n";
    write(base + "/Fix/main/many", many);
    player.vars.clear();
    ASSERT_TRUE(files.readFile("many", "_level2"));
    EXPECT_EQ(player.vars.size(), 1000);
    EXPECT_EQ(player.vars.value("_level2.v999"), "999");

    player.vars.clear();
    // END stops the read even where a value is expected, so only a is set and c is never reached.
    write(base + "/Fix/main/short", "a\r\n1\r\nb\r\nEND\r\nc\r\n3\r\n");
    ASSERT_TRUE(files.readFile("short", "_level2"));
    EXPECT_EQ(player.vars.size(), 1);

    // A missing file returns false and logs code #fs05.
    EXPECT_FALSE(files.readFile("nothere", "_level2"));
    EXPECT_TRUE(tlog.contains("EXCEPT #fs05"));
}

TEST_F(Files, ReadFileWithoutNameTakesTheNewest)
{
    files.resetToSchema("main");
    // With ages of 300, 10 and 600 seconds, an empty name picks the most recently modified file,
    // new.
    write(base + "/Fix/main/old", "x\nold\n", 300);
    write(base + "/Fix/main/new", "x\nnew\n", 10);
    write(base + "/Fix/main/older", "x\nolder\n", 600);
    ASSERT_TRUE(files.readFile("", "_level1"));
    EXPECT_EQ(player.vars.value("_level1.x"), "new");
}

TEST_F(Files, SaveFileRotationKeepsTenEntries)
{
    // After workFold, the fix folder for schema main is CFG/Fix/main/.
    files.workFold();
    files.resetToSchema("main");
    const QString fix = base + "/CFG/Fix/main/";
    // Nine files aged from 1000 down to 920 seconds, so 2024-0 is the oldest of them.
    for (int i = 0; i < 9; ++i)
        write(fix + QStringLiteral("2024-%1").arg(i), "x", 1000 - i * 10);
    write(fix + "99keep", "x", 5000);  // never rotated away
    // 10 files + "." and ".." = 12 entries: the oldest rotatable file goes.
    dialog.answer = "2024-new";
    ASSERT_TRUE(files.saveFile("proposal"));
    ASSERT_EQ(dialog.asked.size(), 1);
    // The dialog is asked once, in the fix folder, with the proposal as the default name.
    EXPECT_TRUE(dialog.asked[0].endsWith("/CFG/Fix/main/proposal"));
    EXPECT_FALSE(QFile::exists(fix + "2024-0"));
    EXPECT_TRUE(QFile::exists(fix + "2024-1"));
    EXPECT_TRUE(QFile::exists(fix + "99keep"));
    EXPECT_TRUE(QFile::exists(fix + "2024-new"));
    EXPECT_EQ(files.outputFile(), fix + "2024-new");

    // Nine entries in all (7 files) rotate nothing.
    QDir(fix).removeRecursively();
    for (int i = 0; i < 7; ++i)
        write(fix + QStringLiteral("f%1").arg(i), "x", 100 + i);
    dialog.answer = "g";
    files.saveFile("p");
    // The 7 old files plus the saved one make 8, and none was removed.
    EXPECT_EQ(QDir(fix).entryList(QDir::Files).size(), 8);

    // Cancelled: no file is written or rotated, and the lines that follow have no
    // target (they must not go into the file saved before).
    dialog.answer.clear();
    files.saveFile("p");
    EXPECT_EQ(QDir(fix).entryList(QDir::Files).size(), 8);
    EXPECT_TRUE(files.outputFile().isEmpty());
}

TEST_F(Files, ExploreAndBrowserRefresh)
{
    files.resetToSchema("main");
    write(base + "/Fix/main/sub/inner", "x");
    write(base + "/Fix/main/b.txt", "x");
    write(base + "/Fix/main/a.txt", "x");
    player.ops.clear();
    // Folders are listed first with type 1, then files with type 2 in name order (a.txt before
    // b.txt, though a.txt was written later). Each name is set in fof and shown with frame 1, each
    // group ends with frame 2, and the whole list opens with frame 3.
    files.refreshBrowser();
    using Op = RecordingPlayer::Op;
    const std::vector<Op> expected{
        {"frame", "_level1001", "3"}, {"set", "_level1001.type", "1"},
        {"set", "_level1001.fof", "sub"}, {"frame", "_level1001", "1"},
        {"frame", "_level1001", "2"}, {"set", "_level1001.type", "2"},
        {"set", "_level1001.fof", "a.txt"}, {"frame", "_level1001", "1"},
        {"set", "_level1001.fof", "b.txt"}, {"frame", "_level1001", "1"},
        {"frame", "_level1001", "2"}};
    EXPECT_EQ(player.ops, expected);

    // explore enters a subfolder and updates the breadcrumb variable curfold. An empty name
    // returns to the schema's folder.
    ASSERT_TRUE(files.explore("sub"));
    EXPECT_EQ(files.fixFolder(), "Fix/main/sub/");
    EXPECT_EQ(player.vars.value("_level1001.hist.items.curfold"), QDir::toNativeSeparators("...main/sub/"));
    EXPECT_TRUE(files.explore(""));
    EXPECT_EQ(files.fixFolder(), "Fix/main/");
    EXPECT_EQ(player.vars.value("_level1001.hist.items.curfold"), QDir::toNativeSeparators("...main/"));

    // deleteFile removes a file in the current fix folder.
    files.deleteFile("a.txt");
    EXPECT_FALSE(QFile::exists(base + "/Fix/main/a.txt"));
}

// Names from the movie never leave the CFG and Fix folders.
TEST_F(Files, TraversalAttemptsAreRefused)
{
    files.resetToSchema("main");
    // A file directly in the base folder, outside CFG and Fix, which must also stay out of reach.
    write(base + "/client.ini", "[Configuration]\n");
    player.vars.clear();
    // Parent steps with either slash, absolute and drive paths, a bare or trailing .., and device
    // names in any case, with an extension or with a trailing space.
    const QStringList bad{"../outside/victim", "..\\outside\\victim", "../../outside/victim", "a/../../outside/victim",
                          "/etc/passwd", "\\etc\\passwd", "C:\\windows\\x", "C:x", "sub/..", "..",
                          "/dev/zero", "CON", "nul", "NUL.cfg", "sub/COM1", "lpt9.txt", "aux ", "CONOUT$"};
    for (const QString &name : bad) {
        // Every entry point is tried with each name, and none may change the fix folder or the
        // output file.
        const QString fixBefore = files.fixFolder();
        const QString outBefore = files.outputFile();
        // Marks each name in the log so a failure can be traced back to it.
        tlog.log.log(0, "--- " + name);
        EXPECT_FALSE(files.fileName(name)) << name.toStdString();
        EXPECT_FALSE(files.getCfg(name, "_level0")) << name.toStdString();
        EXPECT_FALSE(files.readFile(name, "_level0")) << name.toStdString();
        EXPECT_FALSE(files.deleteFile(name)) << name.toStdString();
        EXPECT_FALSE(files.saveFile(name)) << name.toStdString();
        EXPECT_FALSE(files.explore(name)) << name.toStdString();
        EXPECT_EQ(files.fixFolder(), fixBefore);
        EXPECT_EQ(files.outputFile(), outBefore);
    }
    EXPECT_TRUE(player.vars.isEmpty());
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_TRUE(dialog.asked.isEmpty());
    EXPECT_TRUE(QFile::exists(root.filePath("outside/victim.cfg")));
    EXPECT_EQ(QDir(root.filePath("outside")).entryList(QDir::Files), QStringList{"victim.cfg"});
    EXPECT_TRUE(tlog.contains("fsCommand filename: refused file name \"../outside/victim\""));

    // A schema title from "loaded" that climbs out is refused as well.
    files.resetToSchema("../../outside");
    // The title is refused and the folder stays at the previous Fix/main/.
    EXPECT_EQ(files.fixFolder(), "Fix/main/");
    // Before any schema is loaded there is no fix folder to work in.
    FlashFiles fresh(tlog.log);
    fresh.setBaseDirectory(base);
    EXPECT_FALSE(fresh.deleteFile("client.ini"));
    EXPECT_TRUE(QFile::exists(base + "/client.ini"));
}

// Names that stay in the folder as written but lead out of it through a symbolic link.
TEST_F(Files, LinksOutOfTheFoldersAreRefused)
{
    files.resetToSchema("main");
    const QString victim = root.filePath("outside/victim.cfg");
    write(base + "/Fix/main/real.cfg", "x\r\n1\r\nEND\r\n");
    QDir().mkpath(base + "/CFG");
    // Links to the outside file, to a device, to the outside folder and to a missing target, plus
    // one link that points to a file inside the folder.
    ASSERT_TRUE(QFile::link(victim, base + "/CFG/link.cfg"));
    ASSERT_TRUE(QFile::link("/dev/zero", base + "/CFG/device.cfg"));
    ASSERT_TRUE(QFile::link(victim, base + "/Fix/main/link.cfg"));
    ASSERT_TRUE(QFile::link(root.filePath("outside"), base + "/Fix/main/out"));
    ASSERT_TRUE(QFile::link(root.filePath("nowhere"), base + "/CFG/dangling.cfg"));
    ASSERT_TRUE(QFile::link(base + "/Fix/main/real.cfg", base + "/Fix/main/inside.cfg"));
    player.vars.clear();

    struct Row
    {
        const char *what;
        std::function<bool(FlashFiles &)> call;
    };
    const Row refused[] = {
        {"getcfg link", [](FlashFiles &f) { return f.getCfg("link", "_level0"); }},
        {"getcfg device link", [](FlashFiles &f) { return f.getCfg("device", "_level0"); }},
        {"filename link", [](FlashFiles &f) { return f.fileName("link"); }},
        {"filename dangling link", [](FlashFiles &f) { return f.fileName("dangling"); }},
        {"readfile link", [](FlashFiles &f) { return f.readFile("link.cfg", "_level0"); }},
        {"readfile through a folder link", [](FlashFiles &f) { return f.readFile("out/victim.cfg", "_level0"); }},
        {"file link", [](FlashFiles &f) { return f.deleteFile("link.cfg"); }},
        {"file through a folder link", [](FlashFiles &f) { return f.deleteFile("out/victim.cfg"); }},
        {"explore folder link", [](FlashFiles &f) { return f.explore("out"); }},
    };
    // Each refused call must leave the fix folder unchanged, which for the explore row shows that
    // entering the folder link did not move it.
    for (const Row &row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(row.call(files));
        EXPECT_EQ(files.fixFolder(), "Fix/main/");
    }
    EXPECT_TRUE(player.vars.isEmpty());
    EXPECT_EQ(read("../outside/victim.cfg"), QByteArray("a\r\n1\r\nEND\r\n"));
    // The dangling link must not be followed to create its target.
    EXPECT_FALSE(QFile::exists(root.filePath("nowhere")));

    // A link that stays inside is an ordinary file.
    EXPECT_TRUE(files.readFile("inside.cfg", "_level0"));
    EXPECT_EQ(player.vars.value("_level0.x"), "1");

    // An output file swapped for a link after it was chosen gets no more lines.
    ASSERT_TRUE(files.fileName("swap"));
    ASSERT_TRUE(QFile::remove(base + "/CFG/swap.cfg"));
    ASSERT_TRUE(QFile::link(victim, base + "/CFG/swap.cfg"));
    // The check is repeated on each appendLine, so the replaced file is caught and the line is
    // dropped with a log line.
    files.appendLine("line");
    EXPECT_EQ(read("../outside/victim.cfg"), QByteArray("a\r\n1\r\nEND\r\n"));
    EXPECT_TRUE(tlog.contains("output file CFG/swap.cfg leads out of its folder, line dropped"));
}

// Variable files that are too large or not text set no variable and say why.
TEST_F(Files, OversizedAndBinaryVariableFilesAreNotRead)
{
    files.resetToSchema("main");
    // Each pair is 13 bytes, so 4194304 / 13 + 1 = 322639 copies give 4194307 bytes, just past 4
    // MiB.
    QByteArray big = QByteArray("name\r\nvalue\r\n").repeated(4 * 1024 * 1024 / 13 + 1);
    struct Row
    {
        const char *what;
        QByteArray content;
        const char *logged;
    };
    // The binary row passes its length explicitly so the zero byte is kept instead of ending the
    // data.
    const Row rows[] = {
        {"oversized", big, "is larger than 4 MiB"},
        {"binary", QByteArray("a\r\n\0\x01\r\nEND\r\n", 11), "is not a text file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        player.vars.clear();
        write(base + "/CFG/bad.cfg", row.content);
        write(base + "/Fix/main/bad.txt", row.content);
        // getCfg's refusal is checked through the log and the variables. readFile's refusal is
        // also checked through its result.
        files.getCfg("bad", "_level0");
        EXPECT_FALSE(files.readFile("bad.txt", "_level0"));
        EXPECT_TRUE(player.vars.isEmpty());
        // The two readers log with their own codes: #fs04 for CFG and #fs05 for Fix.
        EXPECT_TRUE(tlog.contains(QStringLiteral("EXCEPT #fs04 cannot read CFG/bad.cfg: it ") + row.logged));
        EXPECT_TRUE(tlog.contains(QStringLiteral("EXCEPT #fs05 cannot read file Fix/main/bad.txt: it ") + row.logged));
    }
    // Cut short in the middle of a pair: the whole pairs are taken.
    player.vars.clear();
    // The trailing b has no value line, yet the complete pair a=1 is still set.
    write(base + "/CFG/cut.cfg", "a\r\n1\r\nb");
    EXPECT_TRUE(files.getCfg("cut", "_level0"));
    EXPECT_EQ(player.vars.value("_level0.a"), "1");
}

TEST_F(Files, AppendWithoutOutputFileIsLogged)
{
    // With no file chosen yet, the line is only logged.
    files.appendLine("x");
    EXPECT_TRUE(tlog.contains("no output file"));
}

} // namespace

namespace {

// A refused name leaves no output target: the lines that follow are dropped and logged,
// never appended to the file named before.
TEST_F(Files, RefusedOutputNameLeavesNoTarget)
{
    files.resetToSchema("main");
    struct Row
    {
        const char *what;
        std::function<bool(FlashFiles &)> refused;
    };
    const Row rows[] = {
        {"filename ..", [](FlashFiles &f) { return f.fileName("../outside/victim"); }},
        {"filename absolute", [](FlashFiles &f) { return f.fileName("/tmp/x"); }},
        {"filename drive", [](FlashFiles &f) { return f.fileName("C:\\x"); }},
        {"filename empty", [](FlashFiles &f) { return f.fileName(""); }},
        {"getcfg ..", [](FlashFiles &f) { return f.getCfg("a/../../x", "_level0"); }},
        {"getcfg empty", [](FlashFiles &f) { return f.getCfg("", "_level0"); }},
        {"savefile ..", [](FlashFiles &f) { return f.saveFile("../x"); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a valid target holding one line. The refused name must then clear
        // the target, so the next line is logged and dropped instead of added to first.cfg.
        ASSERT_TRUE(files.fileName("first"));
        files.appendLine("kept");
        EXPECT_FALSE(row.refused(files));
        EXPECT_TRUE(files.outputFile().isEmpty());
        files.appendLine("savecfg line");
        files.closeFile();
        EXPECT_EQ(read("CFG/first.cfg"), QByteArray("kept\r\n"));
        EXPECT_TRUE(tlog.contains("no output file for \"savecfg line\""));
        // A valid name afterwards is a target again.
        ASSERT_TRUE(files.fileName("second"));
        files.appendLine("x");
        EXPECT_EQ(read("CFG/second.cfg"), QByteArray("x\r\n"));
    }
    // None of the refused names created or changed anything in the outside folder.
    EXPECT_EQ(QDir(root.filePath("outside")).entryList(QDir::Files), QStringList{"victim.cfg"});
    EXPECT_EQ(read("../outside/victim.cfg"), QByteArray("a\r\n1\r\nEND\r\n"));
}

// A save dialog the operator cancels leaves no target either.
TEST_F(Files, CancelledSaveDialogLeavesNoTarget)
{
    files.resetToSchema("main");
    ASSERT_TRUE(files.fileName("first"));
    dialog.answer.clear();
    // A cancelled dialog still returns true but clears the target, so first.cfg, emptied earlier
    // by fileName, stays empty.
    EXPECT_TRUE(files.saveFile("snap.txt"));
    EXPECT_TRUE(files.outputFile().isEmpty());
    files.appendLine("line");
    EXPECT_EQ(read("CFG/first.cfg"), QByteArray());
}

} // namespace
