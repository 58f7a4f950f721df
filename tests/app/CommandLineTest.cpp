/*
 * Tests how program arguments and the configuration's CMDParams combine into window and run
 * switches, using a parameterised table whose rows are named after their case. Separate tests
 * cover the text-translation and default-configuration switches, the unattended screenshot and
 * quit timer, the exact help text, making existing file arguments absolute, and player switches
 * that override values already read into a Configuration.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One row: the program arguments, the configuration's already split CMDParams, and every value
// evaluateSwitches is expected to give.
struct SwitchCase
{
    const char *name;
    QStringList arguments;
    QStringList cmdParams;
    bool borderlessMaximised;
    bool fullScreenMode;
    bool noHotKeys;
    std::optional<int> left;
    std::optional<int> top;
    bool showHelp;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class SwitchTable : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(SwitchTable, GivesTheWindowMode)
{
    const SwitchCase &c = GetParam();
    // Arguments come first and CMDParams second, matching the order used in every row.
    const CommandLineSwitches sw = evaluateSwitches(c.arguments, c.cmdParams);
    EXPECT_EQ(sw.borderlessMaximised(), c.borderlessMaximised);
    EXPECT_EQ(sw.fullScreenMode(), c.fullScreenMode);
    EXPECT_EQ(sw.noHotKeys, c.noHotKeys);
    EXPECT_EQ(sw.left, c.left);
    EXPECT_EQ(sw.top, c.top);
    EXPECT_EQ(sw.showHelp, c.showHelp);
}

// Without switches the window is borderless maximised; -w or -D turn off both that and full
// screen, even with -f present. -x and -y read up to ten digits after the two-letter prefix, so
// -x12345678901234 gives 1234567890; -y counts only alongside a valid -x. CMDParams override the
// arguments, except help, which is taken only from the arguments. Switches match only as whole
// arguments, quoted params are no switches, and a file name is skipped.
const SwitchCase kCases[] = {
    {"None", {}, {}, true, false, false, {}, {}, false},
    {"FullScreen", {"-f"}, {}, true, true, false, {}, {}, false},
    {"NormalWindowIgnoresFullScreen", {"-w", "-f"}, {}, false, false, false, {}, {}, false},
    {"DebugWindowIgnoresFullScreen", {"-F", "-D"}, {}, false, false, false, {}, {}, false},
    {"Position", {"-w", "-x100", "-y50"}, {}, false, false, false, 100, 50, false},
    {"PositionUpperCase", {"-X100", "-Y50"}, {}, true, false, false, 100, 50, false},
    {"PositionXNotANumber", {"-xabc", "-y50"}, {}, true, false, false, {}, {}, false},
    {"PositionYNotANumber", {"-x100", "-y5a"}, {}, true, false, false, 100, {}, false},
    {"PositionYWithoutX", {"-y50"}, {}, true, false, false, {}, {}, false},
    {"PositionDigitsFromThirdToTwelfth", {"-x12345678901234"}, {}, true, false, false, 1234567890, {}, false},
    {"PositionNegative", {"-x-1280", "-y0"}, {}, true, false, false, -1280, 0, false},
    {"CmdParamsNoHotKeys", {}, {"-k"}, true, false, true, {}, {}, false},
    {"CmdParamsHelpIgnored", {}, {"-?"}, true, false, false, {}, {}, false},
    {"CmdParamsOverridesPosition", {"-x10", "-y20"}, {"-x30"}, true, false, false, 30, 20, false},
    {"HelpQuestionMark", {"-?"}, {}, true, false, false, {}, {}, true},
    {"HelpSlash", {"/?"}, {}, true, false, false, {}, {}, true},
    {"HelpLong", {"--HELP"}, {}, true, false, false, {}, {}, true},
    {"HelpH", {"-h"}, {}, true, false, false, {}, {}, true},
    {"WholeArgumentOnly", {"-wf", "-kk", "x-w"}, {}, true, false, false, {}, {}, false},
    {"QuotedCmdParamIsNoSwitch", {}, {"\"-k\"", "\"-x 12\""}, true, false, false, {}, {}, false},
    {"ConfigurationFileIgnored", {"site.ini", "-k"}, {}, true, false, true, {}, {}, false},
};

// The name generator gives each instance its row name, so a failure reads as, for example,
// PositionNegative.
INSTANTIATE_TEST_SUITE_P(CommandLine, SwitchTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

// Both text flags come on from -NT and -nl together. --write-def-conf counts only among the
// program arguments and only in exactly that spelling.
TEST(CommandLine, TranslationAndDefaultConfigurationSwitches)
{
    const CommandLineSwitches sw = evaluateSwitches({"-NT", "--write-def-conf"}, {"-nl", "--write-def-conf"});
    EXPECT_TRUE(sw.numberedTexts);
    EXPECT_TRUE(sw.lineNumberedTexts);
    EXPECT_TRUE(sw.writeDefaultConfiguration);
    // Writing the default file is asked for on the command line, exactly as written.
    EXPECT_FALSE(evaluateSwitches({"--WRITE-DEF-CONF"}, {}).writeDefaultConfiguration);
    EXPECT_FALSE(evaluateSwitches({}, {"--write-def-conf"}).writeDefaultConfiguration);
}

TEST(CommandLine, UnattendedRunSwitches)
{
    const CommandLineSwitches sw = evaluateSwitches({"--screenshot=shot.png", "--quit-after=8000"}, {});
    EXPECT_EQ(sw.screenshotFile, QStringLiteral("shot.png"));
    EXPECT_EQ(sw.quitAfterMs, 8000);
    // A quit-after value that is not a number gives -1.
    EXPECT_EQ(evaluateSwitches({"--quit-after=soon"}, {}).quitAfterMs, -1);
}

TEST(CommandLine, HelpTextIsExact)
{
    EXPECT_EQ(commandLineHelpCaption(), QStringLiteral("Command Line Info"));
    // The help lines are separated by LF then CR, in that order, and no CR LF pair may appear
    // anywhere in the text.
    const QStringList lines = commandLineHelpText().split(QStringLiteral("\n\r"));
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Command Line Switches:"));
    EXPECT_EQ(lines[1], QStringLiteral("    -k\t\tFunction keys F1..F12 not activated"));
    EXPECT_EQ(lines[5], QStringLiteral("    -yXXX -xXXX\tForce the appearing position on screen (-y123 -x456)"));
    EXPECT_EQ(lines[6], QStringLiteral("    --write-def-conf\t(Over)Writes the default Configuration file with all "
                                       "available switches in it"));
    EXPECT_EQ(lines[7], QStringLiteral("    /? -? -h --help\tThis message box"));
    EXPECT_EQ(lines[8], QStringLiteral("  Note. If no keys are used, window appears as -f but Windows TaskBar is "
                                       "accessible through Windows Key"));
    EXPECT_FALSE(commandLineHelpText().contains(QStringLiteral("\r\n")));
}

// Only an argument naming an existing file in the given folder becomes absolute; switches and
// names that do not exist pass through unchanged.
TEST(CommandLine, FileArgumentsBecomeAbsolute)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("site.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QStringList out =
        resolveFileArguments({"-k", "site.ini", "missing.ini", "-x100"}, dir.path());
    EXPECT_EQ(out, (QStringList{"-k", QDir(dir.path()).absoluteFilePath("site.ini"), "missing.ini", "-x100"}));
}

} // namespace

#include "app/ReadConfUnit.h"

namespace {

// Player switches overwrite the configuration, and the player name is stored in lower case. An
// unknown player makes the call return false, keeps the earlier choice and puts the offending
// switch into problem; -w is passed over.
TEST(CommandLine, PlayerSwitchesOverrideTheConfiguration)
{
    Configuration config;
    config.Player = QStringLiteral("web");
    EXPECT_TRUE(applyPlayerSwitches({"-w", "--player=Trace", "--player-trace=out/trace.txt",
                                     "--player-control=korvel-test"},
                                    config));
    EXPECT_EQ(config.Player, QStringLiteral("trace"));
    EXPECT_EQ(config.PlayerTrace, QStringLiteral("out/trace.txt"));
    EXPECT_EQ(config.PlayerControl, QStringLiteral("korvel-test"));

    QString problem;
    EXPECT_FALSE(applyPlayerSwitches({"--player=flash"}, config, &problem));
    EXPECT_EQ(config.Player, QStringLiteral("trace"));
    EXPECT_TRUE(problem.contains(QStringLiteral("--player=flash")));
}

} // namespace
