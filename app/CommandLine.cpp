/*
 * Turns start-up arguments into switch settings and applies the movie player switches to the
 * configuration. evaluateSwitches runs evaluateOne over the program arguments and then over the
 * CMDParams entries into one shared Evaluation, so both sources add to the same flags. The raw
 * "-x"/"-y" texts are kept and turned into numbers only at the end. resolveFileArguments is
 * independent and only rewrites file names.
 */
#include "app/CommandLine.h"

#include "app/ReadConfUnit.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Characters 3 to 12 of an "-x"/"-y" switch as a decimal number (an optional sign and
// digits, nothing else).
std::optional<int> positionValue(const QString &sw)
{
    // mid(2, 10) drops the "-x" and keeps at most ten characters, so "-x12345678901" is read as
    // 1234567890.
    const QString digits = sw.mid(2, 10);
    int i = 0;
    if (i < digits.size() && (digits[i] == QLatin1Char('-') || digits[i] == QLatin1Char('+')))
        ++i;
    // A bare sign or nothing at all is rejected: "-x" and "-x+" give no value.
    if (i == digits.size())
        return std::nullopt;
    for (int k = i; k < digits.size(); ++k) {
        // isDigit also accepts non-ASCII digits, so the code point check keeps only 0 to 9.
        if (!digits[k].isDigit() || digits[k].unicode() > 0x7f)
            return std::nullopt;
    }
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    // toInt still fails when ten digits overflow int, as with "-x9999999999".
    if (!ok)
        return std::nullopt;
    return value;
}

struct Evaluation
{
    CommandLineSwitches sw;
    QString xText;
    QString yText;
    bool haveX = false;
    bool haveY = false;
};

// Flags are only ever set, never cleared. A later "-x" or "-y" replaces the earlier text, so an
// entry in CMDParams wins over the command line.
void evaluateOne(Evaluation &e, const QString &argument, bool fromCommandLine)
{
    const QString s = argument.toLower();
    if (s == QLatin1String("-w") || s == QLatin1String("-d"))
        e.sw.normalWindow = true;
    else if (s == QLatin1String("-f"))
        e.sw.fullScreen = true;
    else if (s == QLatin1String("-k"))
        e.sw.noHotKeys = true;
    else if (s == QLatin1String("-m"))
        e.sw.maximised = true;
    else if (s == QLatin1String("-nt"))
        e.sw.numberedTexts = true;
    else if (s == QLatin1String("-nl"))
        e.sw.lineNumberedTexts = true;
    else if (s.startsWith(QLatin1String("-x"))) {
        // The original text is kept. Only its characters from the third on are used later, so the
        // case makes no difference.
        e.xText = argument;
        e.haveX = true;
    } else if (s.startsWith(QLatin1String("-y"))) {
        e.yText = argument;
        e.haveY = true;
    } else if (fromCommandLine
               && (s == QLatin1String("-?") || s == QLatin1String("-h") || s == QLatin1String("/?")
                   || s == QLatin1String("--help"))) {
        e.sw.showHelp = true;
    } else if (fromCommandLine && argument == QLatin1String("--write-def-conf")) {
        e.sw.writeDefaultConfiguration = true;
    } else if (fromCommandLine && argument.startsWith(QLatin1String("--screenshot="))) {
        e.sw.screenshotFile = argument.mid(int(qstrlen("--screenshot=")));
    } else if (fromCommandLine && argument.startsWith(QLatin1String("--quit-after="))) {
        bool ok = false;
        const int ms = argument.mid(int(qstrlen("--quit-after="))).toInt(&ok);
        // A negative or non-numeric value leaves quitAfterMs at -1.
        if (ok && ms >= 0)
            e.sw.quitAfterMs = ms;
    }
}

} // namespace

CommandLineSwitches evaluateSwitches(const QStringList &arguments, const QStringList &cmdParams)
{
    Evaluation e;
    for (const QString &a : arguments)
        evaluateOne(e, a, true);
    for (const QString &a : cmdParams)
        evaluateOne(e, a, false);

    // The position is taken as a pair: nothing unless "-x" holds a number; the top only
    // when "-y" holds one as well.
    if (e.haveX) {
        e.sw.left = positionValue(e.xText);
        // A "-y" without a valid "-x" is never evaluated, so top stays empty.
        if (e.sw.left && e.haveY)
            e.sw.top = positionValue(e.yText);
    }
    return e.sw;
}

bool applyPlayerSwitches(const QStringList &arguments, Configuration &config, QString *problem)
{
    bool ok = true;
    for (const QString &a : arguments) {
        // "--player-trace=" does not match this prefix, because its ninth character is "-" and not
        // "=".
        if (a.startsWith(QLatin1String("--player="))) {
            const QString value = a.mid(int(qstrlen("--player="))).trimmed().toLower();
            if (value == QLatin1String("web") || value == QLatin1String("trace")) {
                config.Player = value;
            } else {
                ok = false;
                // With several bad values the last message wins. ok stays false even if a later
                // valid value sets Player.
                if (problem)
                    *problem = QStringLiteral("%1 is neither web nor trace, using %2").arg(a, config.Player);
            }
        } else if (a.startsWith(QLatin1String("--player-trace="))) {
            // Unlike Player, the trace and control values are taken untrimmed and in their
            // original case.
            config.PlayerTrace = a.mid(int(qstrlen("--player-trace=")));
        } else if (a.startsWith(QLatin1String("--player-control="))) {
            config.PlayerControl = a.mid(int(qstrlen("--player-control=")));
        }
    }
    return ok;
}

QString commandLineHelpCaption()
{
    return QStringLiteral("Command Line Info");
}

QString commandLineHelpText()
{
    const QStringList lines{
        QStringLiteral("Command Line Switches:"),
        QStringLiteral("    -k\t\tFunction keys F1..F12 not activated"),
        QStringLiteral("    -f\t\tForce fullscreen and always on top"),
        QStringLiteral("    -w\t\tNormal window (-f is ignored)"),
        QStringLiteral("    -m\t\tMaximized window"),
        QStringLiteral("    -yXXX -xXXX\tForce the appearing position on screen (-y123 -x456)"),
        QStringLiteral("    --write-def-conf\t(Over)Writes the default Configuration file with all available "
                       "switches in it"),
        QStringLiteral("    /? -? -h --help\tThis message box"),
        QStringLiteral("  Note. If no keys are used, window appears as -f but Windows TaskBar is accessible "
                       "through Windows Key"),
    };
    // LF CR, in that order, as the header describes.
    return lines.join(QStringLiteral("\n\r"));
}

QStringList resolveFileArguments(const QStringList &arguments, const QString &startDir)
{
    QStringList out;
    out.reserve(arguments.size());
    const QDir base(startDir);
    for (const QString &a : arguments) {
        // Empty entries and switches are passed through unchanged, so positions in the list are
        // kept.
        if (a.isEmpty() || a.startsWith(QLatin1Char('-'))) {
            out.append(a);
            continue;
        }
        const QFileInfo info(base, a);
        // Only an existing regular file is resolved. Given startDir "/opt/k", "k.conf" becomes
        // "/opt/k/k.conf". A directory or a missing name is returned as given.
        out.append(info.isFile() ? info.absoluteFilePath() : a);
    }
    return out;
}
