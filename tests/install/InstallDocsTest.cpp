/*
 * Tests the documentation tools: the README's configuration section must equal what is generated
 * from the stored default configuration file, and every key of that file must come out once with
 * its default and comment. README sections are found and replaced between begin and end markers,
 * and a null result stands for missing markers. parseHelp turns both the client's help box and a
 * QCommandLineParser help text into option terms and free paragraphs, which renderManPage writes
 * as roff with escaping so that no text line becomes a request. The installed site file is checked
 * by reading it back as the client does.
 */
#include "app/AppTestSupport.h"
#include "app/CommandLine.h"
#include "app/ReadConfUnit.h"
#include "tools/install/InstallDocs.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace installdocs;

namespace {

// The README's configuration reference is the default file's comments: a key added to
// the default file, or a comment changed, shows here until the README is regenerated.
TEST(ConfigurationReference, ReadmeMatchesTheStoredDefaultFile)
{
    // The path comes from a compile definition, so the test checks the README in the source tree.
    const QString readme = QString::fromUtf8(apptest::readBytes(QStringLiteral(KORVEL_SOURCE_DIR "/README.md")));
    const QString section = readmeSection(readme, kConfigureBegin, kConfigureEnd);
    // A null section, not an empty one, means the markers are missing (see the markerless case
    // further down).
    ASSERT_FALSE(section.isNull()) << "README.md lacks the configuration reference markers";
    // Comparing as std::string makes a failure print both full texts.
    EXPECT_EQ(section.toStdString(), configurationReference(defaultConfigurationFile()).toStdString())
        << "regenerate it: build/tools/install/korvel-install-docs readme README.md";
}

TEST(ConfigurationReference, EveryKeyOfTheDefaultFileHasItsDefaultAndAMeaning)
{
    const QByteArray file = defaultConfigurationFile();
    QStringList keysInFile;
    // A key is the text before the first '=' on any line that is not blank, not a '#' comment and
    // not a '[' section header, so the line "LogLevel=STD" gives LogLevel.
    for (const QByteArray &line : file.split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith('#') && !t.startsWith('[') && t.contains('='))
            keysInFile << QString::fromLatin1(t.left(t.indexOf('=')));
    }
    // Requiring more than 20 keys stops the test from passing when the scan finds nothing and two
    // empty lists compare equal.
    ASSERT_GT(keysInFile.size(), 20);
    QStringList keysInGroups;
    for (const ConfigGroup &g : configurationGroups(file)) {
        // Every group must carry at least one comment line, and the failure message names the
        // group's first key.
        EXPECT_FALSE(g.comments.isEmpty()) << g.keys.value(0).first.toStdString();
        for (const auto &kv : g.keys)
            keysInGroups << kv.first;
    }
    // The keys must match in the same order, so grouping may neither drop, repeat nor reorder a
    // key.
    EXPECT_EQ(keysInGroups, keysInFile);

    const QString table = configurationReference(file);
    for (const QString &key : keysInFile)
        EXPECT_EQ(table.count(QLatin1Char('`') + key + QLatin1Char('`')), 1) << key.toStdString();
    // Defaults and comments as written, markdown characters escaped.
    EXPECT_TRUE(table.contains(QStringLiteral("| `LogLevel` | `STD` | Level of logging.")));
    // Keys grouped together share one row, with their names and their defaults joined by <br>, and
    // an empty default is written as "(empty)".
    EXPECT_TRUE(table.contains(QStringLiteral("`WebServer_UserName`<br>`WebServer_Password` | (empty)<br>(empty) |")));
    // Once the C++ escapes are undone, every backslash of the comment appears doubled in the
    // table.
    EXPECT_TRUE(table.contains(QStringLiteral("map a drive under that name from \\\\\\\\serverIP\\\\web\\\\")));
    // One row per group: the table stays a table.
    for (const QString &row : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_EQ(row.count(QRegularExpression(QStringLiteral("(?<!\\\\)\\|"))), 4) << row.toStdString();
}

TEST(ConfigurationReference, ReadmeSectionsAreFoundAndReplacedBetweenTheirMarkers)
{
    const QString doc = QStringLiteral("# A\n%1\nold\nrows\n%2\ntail\n").arg(kConfigureBegin, kConfigureEnd);
    // The section is the text between the two marker lines, without the markers themselves.
    EXPECT_EQ(readmeSection(doc, kConfigureBegin, kConfigureEnd), QStringLiteral("old\nrows\n"));
    EXPECT_EQ(replaceReadmeSection(doc, kConfigureBegin, kConfigureEnd, QStringLiteral("new\n")),
              QStringLiteral("# A\n%1\nnew\n%2\ntail\n").arg(kConfigureBegin, kConfigureEnd));
    EXPECT_TRUE(readmeSection(QStringLiteral("no markers"), kConfigureBegin, kConfigureEnd).isNull());
    // An end marker without a begin marker makes the replacement return null rather than an edited
    // text.
    EXPECT_TRUE(replaceReadmeSection(QStringLiteral("%1 only").arg(kConfigureEnd), kConfigureBegin, kConfigureEnd,
                                     QStringLiteral("x"))
                    .isNull());
}

TEST(HelpText, TheClientsHelpBoxBecomesItsOptions)
{
    // The client's help box is parsed into its option terms and its free paragraphs.
    const HelpText h = parseHelp(commandLineHelpText());
    QStringList terms;
    for (const HelpOption &o : h.options)
        terms << o.term;
    // A term can hold several switches, as the -y/-x pair and the four help spellings do.
    EXPECT_EQ(terms, (QStringList{"-k", "-f", "-w", "-m", "-yXXX -xXXX", "--write-def-conf", "/? -? -h --help"}));
    // value(5) gives a default option if the list is short, so the check fails instead of indexing
    // out of range.
    EXPECT_EQ(h.options.value(5).text,
              QStringLiteral("(Over)Writes the default Configuration file with all available switches in it"));
    ASSERT_EQ(h.paragraphs.size(), 1);
    EXPECT_TRUE(h.paragraphs[0].startsWith(QStringLiteral("Note. If no keys are used")));
}

TEST(HelpText, AParsersHelpWithWrappedLinesBecomesItsOptions)
{
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Test server.\nSecond line of the description."));
    cli.addHelpOption();
    const QString longText = QStringLiteral(
        "Folder of the movies served over HTTP (default: the build's demo/schemas beside the program); implies "
        "--http and is long enough to wrap onto further lines of the help text.");
    cli.addOption(QCommandLineOption({"p", "port"}, QStringLiteral("Port to listen on."), QStringLiteral("port")));
    cli.addOption(QCommandLineOption(QStringLiteral("http-root"), longText, QStringLiteral("dir")));
    cli.addOption(QCommandLineOption({"q", "quiet"}, QStringLiteral("Only errors.")));
    const HelpText h = parseHelp(cli.helpText());
    // -h and --help-all come first.
    ASSERT_EQ(h.options.size(), 5) << cli.helpText().toStdString();
    EXPECT_EQ(h.options[0].term, QStringLiteral("-h, --help"));
    // Index 1 is the --help-all option, and Qt writes the value name in angle brackets after the
    // option.
    EXPECT_EQ(h.options[2].term, QStringLiteral("-p, --port <port>"));
    EXPECT_EQ(h.options[2].text, QStringLiteral("Port to listen on."));
    EXPECT_EQ(h.options[3].term, QStringLiteral("--http-root <dir>"));
    // The long text wraps in Qt's help output, and the parser joins the wrapped lines back into
    // the exact original text.
    EXPECT_EQ(h.options[3].text, longText);
    EXPECT_EQ(h.options[4].term, QStringLiteral("-q, --quiet"));
    ASSERT_EQ(h.paragraphs.size(), 1);
    // The description's two lines are joined into one paragraph with a space.
    EXPECT_EQ(h.paragraphs[0], QStringLiteral("Test server. Second line of the description."));
}

TEST(ManPage, TextIsEscapedSoThatNoLineBecomesARequest)
{
    struct Case
    {
        const char *in, *out;
    };
    // Hyphens become \-, backslashes become \e, and a leading dot or apostrophe gets \& in front
    // so troff cannot read the line as a control line, while plain text is left unchanged.
    for (const Case c : {Case{"-k", "\\-k"}, Case{"c:\\schemas\\", "c:\\eschemas\\e"}, Case{".hidden", "\\&.hidden"},
                         Case{"'quoted'", "\\&'quoted'"}, Case{"plain text", "plain text"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escapeRoff(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }

    ManPage page;
    page.name = QStringLiteral("korvel-sim");
    page.date = QStringLiteral("2026-12-13");
    page.version = QStringLiteral("0.1.0");
    page.summary = QStringLiteral("simulator");
    page.synopsis = QStringLiteral("[options]");
    // The option text starts with a dot, which must come out escaped inside its .TP entry.
    page.help.options = {{QStringLiteral("-p, --port <port>"), QStringLiteral(". starts with a dot")}};
    page.moreOptions = {{QStringLiteral("--extra"), QStringLiteral("More.")}};
    page.sections = {{QStringLiteral("Files"), {QStringLiteral("/etc/korvel/plant.json"), QStringLiteral("second")}}};
    page.seeAlso = {QStringLiteral("korvel(1)")};
    const QString man = renderManPage(page);
    // The name is upper-cased in .TH with its hyphen escaped.
    EXPECT_TRUE(man.startsWith(QStringLiteral(".TH KORVEL\\-SIM 1 \"2026-12-13\" \"korvel\\-sim 0.1.0\"")));
    EXPECT_TRUE(man.contains(QStringLiteral(".SH NAME\nkorvel\\-sim \\- simulator\n")));
    EXPECT_TRUE(man.contains(QStringLiteral(".TP\n.B \\-p, \\-\\-port <port>\n\\&. starts with a dot\n")));
    EXPECT_TRUE(man.contains(QStringLiteral(".TP\n.B \\-\\-extra\nMore.\n")));
    // Section titles are upper-cased, and the paragraphs of a section are separated by .PP.
    EXPECT_TRUE(man.contains(QStringLiteral(".SH FILES\n/etc/korvel/plant.json\n.PP\nsecond\n")));
    // A see-also entry "name(section)" is split into the two arguments of .BR.
    EXPECT_TRUE(man.contains(QStringLiteral(".SH SEE ALSO\n.BR korvel (1)\n")));
    // Every line that starts with a dot is one of the page's requests.
    static const QRegularExpression request(QStringLiteral("^\\.(TH|SH|TP|B|BR|PP) "));
    for (const QString &line : man.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Bare .TP and .PP lines are allowed, and every other dot line must be one of the listed
        // requests followed by a space.
        if (line.startsWith(QLatin1Char('.')) && line != QStringLiteral(".TP") && line != QStringLiteral(".PP")) {
            EXPECT_TRUE(request.match(line).hasMatch()) << line.toStdString();
        }
    }
}

// The site file the package installs: the commented default file with the
// installation's shared files, which the client reads as such.
TEST(SiteConfiguration, TheInstalledSiteFileIsTheDefaultFileWithTheSharedFiles)
{
    // The site file is generated into the build folder by the install files target, so an empty
    // read means that target was not built.
    const QString path = QStringLiteral(KORVEL_BINARY_DIR "/install/client.ini");
    const QByteArray site = apptest::readBytes(path);
    ASSERT_FALSE(site.isEmpty()) << "build the target korvel_install_files";
    // Every comment of the default file is still there.
    for (const QByteArray &line : defaultConfigurationFile().split('\n')) {
        // Every comment line of the default file must appear word for word in the site file.
        if (line.startsWith('#')) {
            EXPECT_TRUE(site.contains(line)) << line.toStdString();
        }
    }
    // It is read as the client reads it, with no command-line arguments and the temp folder as the
    // base.
    const Configuration c = readConfiguration(path, {}, QDir::tempPath());
    ASSERT_TRUE(c.fileRead);
    EXPECT_TRUE(c.problems.isEmpty()) << c.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(c.PathToSchemasValue.endsWith(QStringLiteral("/share/korvel/schemas/")))
        << c.PathToSchemasValue.toStdString();
    // (LanguageFile is read as empty where the translation is not installed.)
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\r\nLanguageFile=/\\S*/share/korvel/Language/english.lng\r\n"))
                    .match(QString::fromUtf8(site))
                    .hasMatch());
    EXPECT_TRUE(c.StartupSWF.endsWith(QStringLiteral("/share/korvel/schemas/korvel.swf")));
    EXPECT_TRUE(QDir::isAbsolutePath(c.StartupSWF));
    // The log file stays a relative name.
    EXPECT_EQ(c.LogFile, QStringLiteral("client.log"));   // in the user's folder
    EXPECT_FALSE(c.AutoLogin);
    EXPECT_EQ(c.Player, QStringLiteral("web"));
}

} // namespace
