#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The start-up switches of the client, evaluated from the command line and then from
// the configuration's CMDParams. Every argument or CMDParams entry is compared as a
// whole, in lower case; "-x"/"-y" carry a number in their characters 3 to 12.
struct CommandLineSwitches
{
    bool normalWindow = false;        // -w or -d: an ordinary window, no kiosk handling
    bool fullScreen = false;          // -f: stay on top, taskbar hidden (ignored with -w/-d)
    bool noHotKeys = false;           // -k
    bool maximised = false;           // -m (applied when the window is first shown)
    std::optional<int> left;          // -xNNN, when NNN is a number
    std::optional<int> top;           // -yNNN, only together with a valid -x
    bool numberedTexts = false;       // -nt
    bool lineNumberedTexts = false;   // -nl
    bool showHelp = false;            // -? -h /? --help (command line only)
    bool writeDefaultConfiguration = false;  // --write-def-conf (command line only, exact)

    // Additions of this client for unattended runs (demo, screenshots).
    QString screenshotFile;           // --screenshot=FILE: save a capture of the screen
    int quitAfterMs = -1;             // --quit-after=MS: close the main window after MS

    // Window mode: without -w/-d the window is borderless and maximised; -f on top of
    // that makes it a full-screen kiosk.
    bool borderlessMaximised() const { return !normalWindow; }
    bool fullScreenMode() const { return !normalWindow && fullScreen; }
};

// arguments: the program's arguments without the program name; cmdParams: the split
// CMDParams entries. Unknown entries (the configuration file name, other programs'
// switches) are ignored.
CommandLineSwitches evaluateSwitches(const QStringList &arguments, const QStringList &cmdParams);

// The movie player switches --player=, --player-trace=, --player-control= (command
// line only) override the configuration keys Player, PlayerTrace and PlayerControl.
// Returns false (and leaves Player unchanged) for a --player= value that is neither
// "web" nor "trace"; the other switches still apply.
struct Configuration;
bool applyPlayerSwitches(const QStringList &arguments, Configuration &config, QString *problem = nullptr);

// The text of the "Command Line Info" box: one line per piece, lines separated by
// LF CR.
QString commandLineHelpText();
QString commandLineHelpCaption();

// Arguments that name an existing file relative to startDir are made absolute, so that
// a configuration file named on the command line is still found after the standalone
// package has changed the current directory. Switches are returned unchanged.
QStringList resolveFileArguments(const QStringList &arguments, const QString &startDir);
