/*
 * Tests reading, defaulting, writing back and logging of the [Configuration] section of the
 * client's ini file. readWith writes a section made of the given lines into the temporary folder
 * and reads it with readConfiguration, which also takes the arguments and the working folder used
 * for relative paths. Case tables cover the server lists, numbers and booleans, the protocol cap,
 * schema paths, command parameters, log levels, code pages and the INI syntax. Separate tests
 * cover choosing the file, the exact default file, in-place key write-back and what it refuses,
 * and how startup points the log at the configuration. TearDown puts back the global code page
 * that a read may have changed.
 */
#include "AppTestSupport.h"

#include "app/ClientContext.h"
#include "app/ReadConfUnit.h"
#include "app/Startup.h"
#include "link/AnsiCodec.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace apptest;

namespace {

class ConfigurationTest : public ::testing::Test
{
protected:
    // Reading a file with a CodePage key changes AnsiCodec's global page, so each test resets it
    // to windows-1257 and later tests start from the default.
    void TearDown() override { AnsiCodec::setCodePage(QStringLiteral("windows-1257")); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString ini() const { return path(QStringLiteral("client.ini")); }

    // Reads a [Configuration] section made of the given lines (CR LF).
    Configuration readWith(const QByteArray &lines, const QStringList &args = {})
    {
        // Only the section header is prepended, so each case's lines must carry their own CR LF.
        writeBytes(ini(), "[Configuration]\r\n" + lines);
        return readConfiguration(ini(), args, m_dir.path());
    }

    QTemporaryDir m_dir;
};

// Without a file every field keeps its default, no problem is reported, and fileRead stays false.
TEST_F(ConfigurationTest, MissingFileGivesEveryDefault)
{
    const Configuration c = readConfiguration(path("none.ini"), {}, m_dir.path());
    EXPECT_FALSE(c.fileRead);
    // Both server lists default to two equal entries, which matters when only one list is given in
    // a file.
    EXPECT_EQ(c.serverIPs, QStringList({"127.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(c.serverPorts, QStringList({"1600", "1600"}));
    EXPECT_FALSE(c.AlarmsAutoDeleteNormal);
    EXPECT_EQ(c.ShowSystemMessages, 1);
    EXPECT_EQ(c.DefaultSchema, "map");
    EXPECT_FALSE(c.EventsSortedByID);
    EXPECT_FALSE(c.SmallerWorkspace);
    EXPECT_FALSE(c.WebServer);
    EXPECT_EQ(c.WebServer_UserName, "");
    EXPECT_EQ(c.WebServer_Password, "");
    EXPECT_EQ(c.FontSize, 9);
    EXPECT_EQ(c.FontPrintSize, 10);
    EXPECT_EQ(c.DateTime_Time, "h:m:s.c");
    EXPECT_EQ(c.DateTime_Date, "D.N.Y");
    EXPECT_EQ(c.DateTime_DateTime, "h:m:s.c D.N.Y");
    EXPECT_EQ(c.AnalogTrendDown, "v");
    EXPECT_EQ(c.AnalogTrendUp, "^");
    EXPECT_EQ(c.PathToSchemas, "T");
    EXPECT_TRUE(c.CMDParams.isEmpty());
    EXPECT_EQ(c.EventPrintMode, 1);
    EXPECT_EQ(c.LogFile, "client.log");
    EXPECT_EQ(c.StartupSWF, "korvel.swf");
    EXPECT_EQ(c.LogLevel, 1);
    EXPECT_FALSE(c.OnlyFlashView);
    EXPECT_FALSE(c.MultiDisplay);
    EXPECT_EQ(c.AutoLoginUser, "PINuser");
    EXPECT_FALSE(c.AutoLogin);
    EXPECT_EQ(c.AutoLoginPIN.size(), 1);
    EXPECT_EQ(c.ForceProtVersion, 0);
    EXPECT_EQ(c.ProtVersionToUse, 0);
    EXPECT_EQ(c.LanguageFile, ""); // Language\eesti.lng does not exist here
    EXPECT_EQ(c.closeOnControlSuccess, 1);
    EXPECT_EQ(c.CodePage, "windows-1257");
    EXPECT_EQ(c.Player, "web");
    EXPECT_EQ(c.DriveMountRoot, "/mnt");
    EXPECT_TRUE(c.problems.isEmpty());
    // Reading never creates a missing file.
    EXPECT_FALSE(QFileInfo::exists(path("none.ini")));
}

// Both lists are cut to the shorter length. With no ServerPorts the two default ports apply, so
// a,b,c keeps a and b. An empty ServerIPs is one empty entry, which keeps one port.
TEST_F(ConfigurationTest, ServerListsAreCutToEqualLength)
{
    struct Case { QByteArray lines; QStringList ips; QStringList ports; };
    const Case cases[] = {
        {"ServerIPs=10.0.0.1,192.168.100.200\r\nServerPorts=1600,1700\r\n", {"10.0.0.1", "192.168.100.200"}, {"1600", "1700"}},
        {"ServerIPs=a,b,c\r\nServerPorts=1600\r\n", {"a"}, {"1600"}},
        {"ServerIPs=a\r\nServerPorts=1,2,3\r\n", {"a"}, {"1"}},
        {"ServerIPs=a,b,c\r\n", {"a", "b"}, {"1600", "1600"}},
        {"ServerIPs=\r\nServerPorts=1600,1700\r\n", {""}, {"1600"}},
        {"ServerIPs= a , b \r\nServerPorts=1,,2\r\n", {"a ", " b"}, {"1", ""}}, // entries are not trimmed
    };
    for (const Case &c : cases) {
        // Each case rewrites the file, so no value carries over from the row before.
        const Configuration conf = readWith(c.lines);
        EXPECT_EQ(conf.serverIPs, c.ips) << c.lines.constData();
        EXPECT_EQ(conf.serverPorts, c.ports) << c.lines.constData();
    }
}

// A value that is not a whole number within int range keeps the default and adds a problem; blanks
// around the number are allowed, and an empty value is no problem. A boolean is true for any
// non-zero whole number, such as 2 or -1.
TEST_F(ConfigurationTest, NumbersAndBooleans)
{
    struct Case { QByteArray line; std::function<int(const Configuration &)> get; int expected; bool problem; };
    const auto fontSize = [](const Configuration &c) { return c.FontSize; };
    const auto autoLogin = [](const Configuration &c) { return int(c.AutoLogin); };
    const Case cases[] = {
        {"FontSize=12", fontSize, 12, false},
        {"FontSize=  14  ", fontSize, 14, false},
        {"FontSize=abc", fontSize, 9, true},
        {"FontSize=12pt", fontSize, 9, true},
        {"FontSize=1.5", fontSize, 9, true},
        {"FontSize=99999999999", fontSize, 9, true},
        {"FontSize=", fontSize, 9, false},
        {"AutoLogin=1", autoLogin, 1, false},
        {"AutoLogin=2", autoLogin, 1, false},
        {"AutoLogin=-1", autoLogin, 1, false},
        {"AutoLogin=0", autoLogin, 0, false},
        {"AutoLogin=yes", autoLogin, 0, true},
        {"ShowSystemMessages=0", [](const Configuration &c) { return c.ShowSystemMessages; }, 0, false},
        {"closeOnControlSuccess=x", [](const Configuration &c) { return c.closeOnControlSuccess; }, 1, true},
    };
    for (const Case &c : cases) {
        const Configuration conf = readWith(c.line + "\r\n");
        EXPECT_EQ(c.get(conf), c.expected) << c.line.constData();
        // The check compares only whether a problem was reported, not its wording.
        EXPECT_EQ(!conf.problems.isEmpty(), c.problem) << c.line.constData() << " " << conf.problems.join("|").toStdString();
    }
}

// The forced value is kept as written, while the version actually used is clamped to 0 to 4: 9
// uses 4 and -3 uses 0. A non-number gives 0 for both.
TEST_F(ConfigurationTest, ForcedProtocolVersionIsCappedButKept)
{
    struct Case { QByteArray value; int forced; int use; };
    const Case cases[] = {{"0", 0, 0}, {"2", 2, 2}, {"4", 4, 4}, {"9", 9, 4}, {"-3", -3, 0}, {"x", 0, 0}};
    for (const Case &c : cases) {
        const Configuration conf = readWith("ForceProtVersion=" + c.value + "\r\n");
        EXPECT_EQ(conf.ForceProtVersion, c.forced) << c.value.constData();
        EXPECT_EQ(conf.ProtVersionToUse, c.use) << c.value.constData();
    }
}

// A value naming an existing folder under the working directory becomes that absolute path with
// one trailing slash, even when written with backslashes. A value that ends in neither separator
// gains each kind it contains, so a\b/c gains a backslash and then a slash, while one with no
// separator, such as missing or the drive letter T, stays as written.
TEST_F(ConfigurationTest, PathToSchemas)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("schemas"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("plant/movies"));
    const QString base = QDir::cleanPath(m_dir.path());
    struct Case { QByteArray value; QString expected; };
    const Case cases[] = {
        {"C:\\schemas", "C:\\schemas\\"},
        {"C:\\schemas\\", "C:\\schemas\\"},
        {"schemas", base + "/schemas/"},                 // a folder below the working directory
        {"schemas/", base + "/schemas/"},
        {"plant\\movies", base + "/plant/movies/"},      // written with Windows separators
        {"missing", "missing"},                          // no such folder, no separator to repeat
        {"a\\b/c", "a\\b/c\\/"},                         // both separators, ending in neither
        {"T", "T"},                                       // a drive letter stays one character
        {"http://$IP$/schemas", "http://$IP$/schemas/"},
        {"", base + "/"},                                 // the working directory itself
    };
    for (const Case &c : cases) {
        const Configuration conf = readWith("PathToSchemas=" + c.value + "\r\n");
        EXPECT_EQ(conf.PathToSchemas, c.expected) << c.value.constData();
        // PathToSchemasValue always keeps the raw text, whatever PathToSchemas became.
        EXPECT_EQ(conf.PathToSchemasValue, QString::fromLatin1(c.value));
    }
}

// Splits at blanks only outside double quotes. The quotes stay in the pieces, runs of blanks give
// no empty piece, and an unterminated quote runs to the end of the text.
TEST_F(ConfigurationTest, CommandParamsSplitAtBlanksOutsideQuotes)
{
    struct Case { QString text; QStringList expected; };
    const Case cases[] = {
        {"-k  \"-x 12\"", {"-k", "\"-x 12\""}},
        {"   ", {}},
        {"", {}},
        {"-w -m -x100", {"-w", "-m", "-x100"}},
        {"-a\"b c\"d  -e", {"-a\"b c\"d", "-e"}},
        {"\"unterminated quote", {"\"unterminated quote"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitCommandParams(c.text), c.expected) << c.text.toStdString();

    // The same split is applied when CMDParams is read from the file.
    const Configuration conf = readWith("CMDParams=-k  \"-x 12\"\r\n");
    EXPECT_EQ(conf.CMDParams, QStringList({"-k", "\"-x 12\""}));
}

// The level text is matched without regard to case or surrounding blanks: debug and watch give 2,
// crit gives 0, and anything else, including empty or absent, gives 1.
TEST_F(ConfigurationTest, LogLevelText)
{
    struct Case { QByteArray value; int level; };
    const Case cases[] = {{"debug", 2}, {"DEBUG", 2}, {"Watch", 2}, {"crit", 0}, {"CRIT", 0},
                          {"STD", 1}, {"verbose", 1}, {"", 1}, {"  Debug  ", 2}};
    for (const Case &c : cases)
        EXPECT_EQ(readWith("LogLevel=" + c.value + "\r\n").LogLevel, c.level) << c.value.constData();
    EXPECT_EQ(readWith("").LogLevel, 1);
}

// Backslashes in the path become slashes. The name is kept only when it names an existing file
// relative to the current directory, so a missing file or a folder clears it.
TEST_F(ConfigurationTest, LanguageFileIsClearedWhenMissing)
{
    CurrentDir cwd(m_dir.path());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("Language"));
    writeBytes(path("Language/english.lng"), "Accomplish\r\n");
    EXPECT_EQ(readWith("LanguageFile=Language\\english.lng\r\n").LanguageFile, "Language/english.lng");
    EXPECT_EQ(readWith("LanguageFile=Language/english.lng\r\n").LanguageFile, "Language/english.lng");
    EXPECT_EQ(readWith("LanguageFile=Language\\latvian.lng\r\n").LanguageFile, "");
    EXPECT_EQ(readWith("LanguageFile=Language\r\n").LanguageFile, ""); // a folder is no file
    EXPECT_EQ(readWith("").LanguageFile, "");                          // default eesti.lng absent
}

// Section names and keys match without regard to case or the blanks around them. Lines starting
// with # or ; are comments, lines without = are skipped, and both CR LF and lone LF line ends are
// accepted. The first occurrence of a key wins, quotes are dropped only when both ends match,
// other sections are ignored, and a repeated section of the same name is read again.
TEST_F(ConfigurationTest, IniReaderFollowsWindowsRules)
{
    writeBytes(ini(),
               "; site file\r\n"
               "[Other]\r\n"
               "DefaultSchema=other\r\n"
               "  [ configuration ]  \r\n"
               "#DefaultSchema=commented\r\n"
               ";FontSize=30\r\n"
               "  defaultschema  =  north  \r\n"
               "DefaultSchema=second\r\n"
               "AnalogTrendUp=\"  up  \"\r\n"
               "AnalogTrendDown='v'\r\n"
               "DateTime_Time=\"h:m\r\n"
               "WebServer_UserName=user=name;x,y\r\n"
               "not a key line\r\n"
               "LogFile=\r\n"
               "[Later]\r\n"
               "FontSize=40\n"
               "[CONFIGURATION]\n"
               "FontPrintSize=11\n");
    const Configuration c = readConfiguration(ini(), {}, m_dir.path());
    EXPECT_TRUE(c.fileRead);
    EXPECT_EQ(c.DefaultSchema, "north");          // first occurrence, key without regard to case
    EXPECT_EQ(c.AnalogTrendUp, "  up  ");         // matching quotes dropped, inside kept
    EXPECT_EQ(c.AnalogTrendDown, "v");
    EXPECT_EQ(c.DateTime_Time, "\"h:m");          // unmatched quote kept
    EXPECT_EQ(c.WebServer_UserName, "user=name;x,y");
    EXPECT_EQ(c.LogFile, "");                     // present and empty: empty, not the default
    EXPECT_EQ(c.FontSize, 9);                     // other sections are not read
    EXPECT_EQ(c.FontPrintSize, 11);               // a repeated section still counts
}

// Bytes that form valid UTF-8 are read as UTF-8, and others go through the code page. A CodePage
// key already applies to the same file's values and also sets AnsiCodec's global page. An unknown
// page falls back to windows-1257 with one problem, and a UTF-16 file with a byte-order mark is
// read as well.
TEST_F(ConfigurationTest, TextEncodingsAndCodePage)
{
    // ANSI in the Baltic page (the default): õ is 0xF5.
    EXPECT_EQ(readWith("DefaultSchema=J\xF5hvi\r\n").DefaultSchema, QString::fromUtf8("Jõhvi"));
    // A UTF-8 file written by a Linux editor.
    EXPECT_EQ(readWith("DefaultSchema=J\xC3\xB5hvi\r\n").DefaultSchema, QString::fromUtf8("Jõhvi"));
    // The Western page chosen in the file applies to the file's own values.
    const Configuration western = readWith("CodePage=windows-1252\r\nDefaultSchema=\x80uro\r\n");
    EXPECT_EQ(western.CodePage, "windows-1252");
    EXPECT_EQ(western.DefaultSchema, QString::fromUtf8("€uro"));
    EXPECT_EQ(AnsiCodec::codePage(), "windows-1252");
    // An unknown page is reported and the default page used.
    const Configuration unknown = readWith("CodePage=klingon\r\n");
    EXPECT_EQ(unknown.CodePage, "windows-1257");
    EXPECT_EQ(AnsiCodec::codePage(), "windows-1257");
    ASSERT_EQ(unknown.problems.size(), 1);
    EXPECT_TRUE(unknown.problems[0].contains("klingon"));
    // UTF-16 with a byte-order mark.
    QByteArray utf16("\xFF\xFE");
    const QString text = QString::fromUtf8("[Configuration]\r\nDefaultSchema=Pärnu\r\n");
    // utf16() gives code units in host byte order, which matches the little-endian FF FE mark on
    // little-endian hosts.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    writeBytes(ini(), utf16);
    EXPECT_EQ(readConfiguration(ini(), {}, m_dir.path()).DefaultSchema, QString::fromUtf8("Pärnu"));
}

// The player name is stored in lower case; an unknown name keeps web and adds exactly one problem.
TEST_F(ConfigurationTest, PlayerChoice)
{
    EXPECT_EQ(readWith("Player=TRACE\r\nPlayerTrace=trace.txt\r\n").Player, "trace");
    const Configuration bad = readWith("Player=flash\r\n");
    EXPECT_EQ(bad.Player, "web");
    EXPECT_EQ(bad.problems.size(), 1);
}

// The first argument that names an existing regular file, relative to the given folder or
// absolute, is chosen. Arguments starting with - are switches, and with no match client.ini in
// that folder is used.
TEST_F(ConfigurationTest, ChoosesTheConfigurationFile)
{
    writeBytes(path("site.ini"), "[Configuration]\r\n");
    writeBytes(path("-odd.ini"), "[Configuration]\r\n");
    QDir(m_dir.path()).mkpath("folder.ini");
    const QString def = path("client.ini");
    struct Case { QStringList args; QString expected; };
    const Case cases[] = {
        {{}, def},
        {{"-w", "site.ini"}, path("site.ini")},
        {{"missing.ini", "site.ini"}, path("site.ini")},
        {{"-odd.ini"}, def},               // begins with '-': a switch, not a file
        {{"folder.ini"}, def},             // a folder is no file
        {{path("site.ini")}, path("site.ini")},
        {{"--write-def-conf"}, def},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chooseConfigurationFile(c.args, m_dir.path()), c.expected) << c.args.join(' ').toStdString();
}

// The stored part of the default file, byte for byte, which must appear at the very start of
// defaultConfigurationFile.
const char kExpectedDefaultFile[] =
    "[Configuration]\r\n"
    "#Server IP's the client should try to connect to, IP's are separated with a comma (\",\"), example:\r\n"
    "#  192.168.0.1,10.0.0.1,127.0.0.1\r\n"
    "#NOTE. port's count and IP count should MATCH\r\n"
    "ServerIPs=127.0.0.1\r\n"
    "\r\n"
    "#Server port's to which client should connect to, ports are separated with comma (\",\"), example:\r\n"
    "#  1600,2200,34343\r\n"
    "#NOTE. port count and IP count should MATCH\r\n"
    "ServerPorts=1600\r\n"
    "\r\n"
    "#Name of the initial schema to be shown after succesful login. For Example:\r\n"
    "# map\r\n"
    "# schema\r\n"
    "# startSchema\r\n"
    "DefaultSchema=map\r\n"
    "\r\n"
    "#Absolute or relative path to schemas, for example:\r\n"
    "# c:\\schemas\\\r\n"
    "#IF path contains only ONE character, it is used to map a drive under that name from \\\\serverIP\\web\\\r\n"
    "#USING web server user name and password.\r\n"
    "PathToSchemas=schemas/\r\n"
    "\r\n"
    "#Enables getting schemas through an intermediate web server.\r\n"
    "# WebServer=0 Turns intermediate web server OFF\r\n"
    "# WebServer=1 Turns intermediate web server ON\r\n"
    "WebServer=0\r\n"
    "\r\n"
    "#Username and password for connecting through intermediate web server.\r\n"
    "WebServer_UserName=\r\n"
    "WebServer_Password=\r\n"
    "\r\n"
    "#Font size on the screen and for printing\r\n"
    "FontSize=9\r\n"
    "FontPrintSize=10\r\n"
    "\r\n"
    "#Date and time formats for displaying various times and dates\r\n"
    "DateTime_Time=h:m:s.c\r\n"
    "DateTime_Date=D.N.Y\r\n"
    "DateTime_DateTime=h:m:s.c D.N.Y\r\n"
    "\r\n"
    "#Symbols for identifying trends of analog signals\r\n"
    "AnalogTrendDown=v\r\n"
    "AnalogTrendUp=^\r\n"
    "\r\n"
    "#Switches between event display and print modes. Modes available:\r\n"
    "# 0 = two line display\r\n"
    "# 1 = single line display with server time's displayed\r\n"
    "# as blue\r\n"
    "EventDisplayMode=1\r\n"
    "EventPrintMode=1\r\n"
    "\r\n"
    "#Location AND name of the log file to be written. It can be relative or absolute path\r\n"
    "LogFile=client.log\r\n"
    "\r\n"
    "#Level of logging. Different levels display different and different amounts of info. Available levels:\r\n"
    "# CRIT  = only critical messages\r\n"
    "# STD   = standard messages\r\n"
    "# DEBUG = for debugging only (=HUGE log file)\r\n"
    "LogLevel=STD\r\n"
    "\r\n"
    "#File used to rename elements on the screen to localize program for easier use\r\n"
    "LanguageFile=Language\\english.lng\r\n"
    "\r\n"
    "#Decides whether Events and History should be sorted by default by time or ID\r\n"
    "EventsSortedByID=0\r\n"
    "\r\n"
    "#Makes the workspace a little smaller to help displaying schematics designed for older Client software\r\n"
    "SmallerWorkspace=0\r\n";

// The default file starts with the stored text, uses CR LF for every line end, and continues with
// a block of added keys that opens with a blank line and a marker comment.
TEST_F(ConfigurationTest, DefaultFileHasTheStoredGroupsThenOurAdditions)
{
    const QByteArray file = defaultConfigurationFile();
    const QByteArray head(kExpectedDefaultFile);
    ASSERT_TRUE(file.startsWith(head)) << file.left(head.size()).constData();
    // Every line ends in CR LF; no lone LF anywhere.
    EXPECT_TRUE(file.endsWith("\r\n"));
    // Equal counts of LF and CR LF mean no LF stands alone.
    EXPECT_EQ(file.count("\n"), file.count("\r\n"));
    // Our additions follow, each key present and marked as an addition.
    const QByteArray tail = file.mid(head.size());
    // Each key is searched with CR LF on both sides, so it must sit on its own line with exactly
    // this value.
    for (const char *key : {"\r\nCodePage=windows-1257\r\n", "\r\nPlayer=web\r\n", "\r\nPlayerTrace=\r\n",
                            "\r\nPlayerControl=\r\n", "\r\nPlayerFrameRate=3\r\n", "\r\nDriveMountRoot=/mnt\r\n"})
        EXPECT_TRUE(tail.contains(key)) << key;
    EXPECT_TRUE(tail.startsWith("\r\n#Korvel addition"));
}

// With --write-def-conf the chosen file is read first, so the run keeps the values it found, and
// is then overwritten with the default file. The switch works only in that exact spelling, and the
// written default reads back as the stock configuration.
TEST_F(ConfigurationTest, WriteDefConfOverwritesTheFileInUseAfterReading)
{
    CurrentDir cwd(m_dir.path());
    // One round uses the default client.ini with the switch alone, the other names site.ini as an
    // argument.
    for (const QString &name : {QStringLiteral("client.ini"), QStringLiteral("site.ini")}) {
        writeBytes(path(name), "[Configuration]\nDefaultSchema=before\nFontSize=20\n");
        QStringList args{QStringLiteral("--write-def-conf")};
        if (name != QLatin1String("client.ini"))
            args << name;
        const QString file = chooseConfigurationFile(args, m_dir.path());
        ASSERT_EQ(file, path(name));
        const Configuration c = readConfiguration(file, args, m_dir.path());
        EXPECT_EQ(c.DefaultSchema, "before"); // this run keeps the values it read
        EXPECT_EQ(c.FontSize, 20);
        EXPECT_TRUE(c.defaultWritten);
        // The whole file is replaced, not only the keys it had.
        EXPECT_EQ(readBytes(path(name)), defaultConfigurationFile()) << name.toStdString();
    }
    // The client.ini of the first round was not touched by the second.
    EXPECT_EQ(readBytes(path("client.ini")), defaultConfigurationFile());

    // The switch is exact and case-sensitive.
    writeBytes(ini(), "[Configuration]\r\n");
    // Neither the mixed-case nor the single-dash spelling writes anything.
    readConfiguration(ini(), {"--Write-Def-Conf", "-write-def-conf"}, m_dir.path());
    EXPECT_EQ(readBytes(ini()), QByteArray("[Configuration]\r\n"));

    // The written default file reads back as the demo installation.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("Language"));
    writeBytes(path("Language/english.lng"), "Accomplish\r\n");
    const Configuration d = readConfiguration(path("site.ini"), {}, m_dir.path());
    EXPECT_TRUE(d.problems.isEmpty()) << d.problems.join('|').toStdString();
    EXPECT_EQ(d.serverIPs, QStringList({"127.0.0.1"}));
    EXPECT_EQ(d.serverPorts, QStringList({"1600"}));
    EXPECT_EQ(d.LanguageFile, "Language/english.lng");
    EXPECT_EQ(d.LogLevel, 1);
}

// When the file cannot be written, reading still ends normally with exactly one problem, and
// defaultWritten stays false.
TEST_F(ConfigurationTest, WriteDefConfFailureIsReported)
{
    writeBytes(path("blocker"), "a regular file");
    const QString file = path("blocker/client.ini"); // its folder is a file: cannot be written
    const Configuration c = readConfiguration(file, {"--write-def-conf"}, m_dir.path());
    EXPECT_FALSE(c.defaultWritten);
    ASSERT_EQ(c.problems.size(), 1);
    EXPECT_TRUE(c.problems[0].startsWith("Could not write the default configuration"));
}

// Write-back matches the key without regard to case. It rewrites only that line, keeping its
// spelling and leading spacing, or adds the key after the section's last key line. It keeps the
// file's line ends and encoding, leaves other sections and foreign bytes alone, and creates a
// missing section or file.
TEST_F(ConfigurationTest, WriteBackChangesOnlyTheKey)
{
    const QByteArray original =
        "; alarm settings below\r\n"
        "[Configuration]\r\n"
        "#comment \x81\xF5 in the page\r\n"
        "ServerIPs=10.0.0.1\r\n"
        "  alarmsautodeletenormal = 0   \r\n"
        "DefaultSchema=map\r\n"
        "\r\n"
        "[Other]\r\n"
        "AlarmsAutoDeleteNormal=7\r\n";
    struct Case { const char *name; QByteArray before; QString key; QString value; QByteArray after; };
    const Case cases[] = {
        {"changes the key in place, keeps its spelling and spacing", original, "AlarmsAutoDeleteNormal", "1",
         QByteArray(original).replace("alarmsautodeletenormal = 0   ", "alarmsautodeletenormal = 1")},
        {"adds a missing key at the end of the section", original, "FontSize", "12",
         QByteArray(original).replace("DefaultSchema=map\r\n", "DefaultSchema=map\r\nFontSize=12\r\n")},
        {"keeps LF line ends", "[Configuration]\nA=1\nB=2\n", "A", "0", "[Configuration]\nA=0\nB=2\n"},
        {"adds the section when missing", "[Other]\r\nX=1", "AlarmsAutoDeleteNormal", "1",
         "[Other]\r\nX=1\r\n[Configuration]\r\nAlarmsAutoDeleteNormal=1\r\n"},
        {"section as the last line without line end", "[Configuration]", "A", "1", "[Configuration]\r\nA=1\r\n"},
        {"value encoded in the page", "[Configuration]\r\n", "DefaultSchema", QString::fromUtf8("Jõhvi"),
         "[Configuration]\r\nDefaultSchema=J\xF5hvi\r\n"},
        {"UTF-8 file stays UTF-8", "[Configuration]\nX=\xC3\xB5\n", "DefaultSchema", QString::fromUtf8("Jõhvi"),
         "[Configuration]\nX=\xC3\xB5\nDefaultSchema=J\xC3\xB5hvi\n"},
    };
    for (const Case &c : cases) {
        writeBytes(ini(), c.before);
        EXPECT_TRUE(writeConfigurationKey(ini(), c.key, c.value)) << c.name;
        EXPECT_EQ(readBytes(ini()), c.after) << c.name;
    }
    // The changed value reads back.
    writeBytes(ini(), original);
    // The rewritten line still parses as the key, so the value read back turns true.
    ASSERT_TRUE(writeConfigurationKey(ini(), "AlarmsAutoDeleteNormal", "1"));
    EXPECT_TRUE(readConfiguration(ini(), {}, m_dir.path()).AlarmsAutoDeleteNormal);

    // A missing file is created.
    EXPECT_TRUE(writeConfigurationKey(path("new.ini"), "AlarmsAutoDeleteNormal", "0"));
    EXPECT_EQ(readBytes(path("new.ini")), QByteArray("[Configuration]\r\nAlarmsAutoDeleteNormal=0\r\n"));
}

// Files that are no configuration: the defaults, one clear problem line, and the file
// is never cut by a later write-back.
TEST_F(ConfigurationTest, OversizedBinaryAndSpecialFilesGiveTheDefaults)
{
    // The same good content is wrapped three ways: padded past 1 MiB, followed by control and high
    // bytes, or re-encoded as UTF-16 with a mark.
    const QByteArray good = "[Configuration]\r\nFontSize=12\r\n";
    QByteArray utf16("\xFF\xFE");
    // Each Latin-1 character becomes its byte followed by a zero, which is little-endian UTF-16
    // after the FF FE mark.
    for (QChar c : QString::fromLatin1(good))
        utf16.append(char(c.unicode())).append('\0');
    struct Case
    {
        const char *what;
        QByteArray content;
        int fontSize;
        const char *problem;   // "" for none
    };
    // An oversized or binary file gives every default, one problem naming the file and fileRead
    // false, and a later write-back fails and leaves the bytes untouched. UTF-16, and a last line
    // cut without a line end, are read normally.
    const Case cases[] = {
        {"oversized", good + QByteArray(1024 * 1024, ';'), 9, "is larger than 1 MiB, using the defaults"},
        {"binary", good + QByteArray("\0\x01\x02\xFF", 4), 9, "is not a text file, using the defaults"},
        {"UTF-16 is text", utf16, 12, ""},
        {"truncated in the last line", good + "DefaultSchema=ma", 12, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(ini(), c.content);
        const Configuration conf = readConfiguration(ini(), {}, m_dir.path());
        EXPECT_EQ(conf.FontSize, c.fontSize);
        // An empty problem text marks the rows that must read normally.
        if (*c.problem) {
            EXPECT_FALSE(conf.fileRead);
            // The problem is the full path, a blank, then the reason.
            EXPECT_EQ(conf.problems, QStringList{ini() + " " + c.problem});
            EXPECT_FALSE(writeConfigurationKey(ini(), "AlarmsAutoDeleteNormal", "1"));
            EXPECT_EQ(readBytes(ini()), c.content);
        } else {
            EXPECT_TRUE(conf.fileRead);
            EXPECT_TRUE(conf.problems.isEmpty()) << conf.problems.join('\n').toStdString();
        }
    }
    // A folder or a pipe under the name: nothing is read (a pipe would block the start).
    QDir().mkpath(path("folder.ini"));
    // mkfifo returns 0 on success. The pipe and the folder must both be turned away by file type,
    // with the defaults and one not-a-regular-file problem.
    ASSERT_EQ(::mkfifo(path("pipe.ini").toLocal8Bit().constData(), 0600), 0);
    for (const QString &name : {path("folder.ini"), path("pipe.ini")}) {
        const Configuration conf = readConfiguration(name, {}, m_dir.path());
        EXPECT_EQ(conf.FontSize, 9);
        EXPECT_EQ(conf.problems, QStringList{name + " is not a regular file, using the defaults"});
    }
}

// Refused: values with line breaks, keys containing = or starting like a section or comment, empty
// keys, keys starting with a blank, and the snowman value. Each refusal returns false and leaves
// the file byte for byte, and a path under a regular file fails too.
TEST_F(ConfigurationTest, WriteBackRefusesWhatWouldBreakTheFile)
{
    const QByteArray before = "[Configuration]\r\nA=1\r\n";
    struct Case { QString key; QString value; };
    const Case cases[] = {
        {"A", "1\r\nWebServer=1"}, {"A", "x\ny"}, {"A=B", "1"}, {"", "1"},
        {"[Configuration]", "1"}, {"#A", "1"}, {" A", "1"}, {"A", QString::fromUtf8("☃")},
    };
    for (const Case &c : cases) {
        writeBytes(ini(), before);
        EXPECT_FALSE(writeConfigurationKey(ini(), c.key, c.value)) << c.key.toStdString();
        EXPECT_EQ(readBytes(ini()), before);
    }
    writeBytes(path("blocker"), "x");
    EXPECT_FALSE(writeConfigurationKey(path("blocker/client.ini"), "A", "1"));
}

// At level 1 the read problems are logged first, then the web server line, then the hook, which
// runs only when the web server is off. After that come only the first server and port, the
// language file and the default schema, each with the CONF: prefix.
TEST_F(ConfigurationTest, LogsConfLinesInOrderWithTheSchemaLocationHook)
{
    ClientLog log;
    setUpLog(log, path("client.log"), 1);
    Configuration c = readWith("ServerIPs=10.1.1.1,10.1.1.2\r\nServerPorts=1700,1701\r\nDefaultSchema=north\r\n"
                               "FontSize=big\r\n");
    int hookRuns = 0;
    logConfiguration(c, log, [&] { ++hookRuns; log.log(0, "hook"); });
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(logTexts(path("client.log")),
              QStringList({"CONF: FontSize=big is not a whole number, using 9", "CONF: WebServer == no", "hook",
                           "CONF: IP: 10.1.1.1", "CONF: PORT: 1700", "CONF: Language file: ",
                           "CONF: Default schema: north"}));

    // Removed so that the second run starts a new file and value(0) is that run's first line.
    QFile::remove(path("client.log"));
    c.WebServer = true;
    c.problems.clear();
    logConfiguration(c, log, [&] { ++hookRuns; });
    EXPECT_EQ(hookRuns, 1); // no schema location step with the web server
    EXPECT_EQ(logTexts(path("client.log")).value(0), "CONF: WebServer == yes");
}

// Startup points the log at LogFile with backslashes turned into slashes and sets its level from
// LogLevel. The web server password is masked wherever it appears, even inside another value such
// as the default schema.
TEST_F(ConfigurationTest, StartupPointsTheLogAtTheConfigurationAndHidesSecrets)
{
    CurrentDir cwd(m_dir.path());
    writeBytes(ini(), "[Configuration]\r\nLogFile=logs\\korvel.log\r\nLogLevel=crit\r\n"
                      "WebServer_Password=Tr0ub4dor&3\r\nDefaultSchema=Tr0ub4dor&3\r\n");
    QDir(m_dir.path()).mkpath("logs");
    ClientContext context;
    context.log.setFormats("yyyy-MM-dd", "HH:mm:ss");
    loadStartupConfiguration(context, {}, m_dir.path());
    EXPECT_EQ(context.log.path(), "logs/korvel.log");
    // crit maps to level 0, so the level-1 line below is dropped.
    EXPECT_EQ(context.log.level(), 0);
    context.log.log(0, "Start");
    context.log.log(1, "not written at CRIT");
    context.log.log(0, "password Tr0ub4dor&3 here");
    EXPECT_EQ(logTexts(path("logs/korvel.log")), QStringList({"Start", "password **** here"}));
}

} // namespace
