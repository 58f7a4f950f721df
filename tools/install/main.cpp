// korvel-install-docs: writes the installation's generated files.
//
//   korvel-install-docs man-client OUT [--version V] [--date D] [--sysconfdir DIR] [--datadir DIR]
//   korvel-install-docs man-sim PROGRAM OUT [--version V] [--date D] [--sysconfdir DIR] [--unitdir DIR]
//   korvel-install-docs site-config OUT [--datadir DIR]
//   korvel-install-docs readme README.md        (rewrites the configuration reference in place)
//
// DIR values are the installed folders (/etc/korvel, /usr/share/korvel).

#include "app/CommandLine.h"
#include "app/ReadConfUnit.h"
#include "tools/install/InstallDocs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>

using namespace installdocs;

namespace {

struct Args
{
    // Every argument that is not one of the five options, in command-line order; element 0 is the
    // command.
    QStringList positional;
    // Defaults used when an option is absent, or when it is the last argument and has no value
    // after it.
    QString version = QStringLiteral("0.1.0");
    QString date = QStringLiteral("2026-01-01");
    QString sysconfdir = QStringLiteral("/etc/korvel");
    QString datadir = QStringLiteral("/usr/share/korvel");
    QString unitdir = QStringLiteral("/lib/systemd/system");
};

int fail(const QString &text)
{
    // Every error goes to stderr with the tool's prefix, and every caller exits with status 1.
    std::fprintf(stderr, "korvel-install-docs: %s\n", qPrintable(text));
    return 1;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // QSaveFile writes a temporary file and replaces the target only on commit(), so a failed or
    // short write leaves an existing file as it was.
    QSaveFile out(path);
    // A short write is a failure too: the byte count must match exactly before the commit.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *error = path + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

int writePage(const ManPage &page, const QString &out)
{
    QString error;
    if (!writeFile(out, renderManPage(page).toUtf8(), &error))
        return fail(error);
    return 0;
}

int manClient(const Args &a)
{
    ManPage page;
    page.name = QStringLiteral("korvel");
    page.version = a.version;
    page.date = a.date;
    page.summary = QStringLiteral("operator workstation client of a SCADA system for electrical networks");
    page.synopsis = QStringLiteral("[client.ini] [-w|-d] [-f] [-k] [-m] [-xNNN -yNNN] [-nt] [-nl] [--write-def-conf]");
    page.description = {
        QStringLiteral("Korvel keeps one TCP link to one of several redundant SCADA servers, logs the operator in, "
                       "shows live plant schematics bound to analog values, switch states, controls and set points, "
                       "and follows events, alarms, trends and tables."),
        QStringLiteral("The installed client runs from a working folder of the user's own, %1 "
                       "(\"$XDG_DATA_HOME/korvel\"), made on the first start. Its configuration, log, window layouts "
                       "and the files schema movies keep live there. A user without a client.ini gets a copy of the "
                       "site configuration %2/client.ini; later changes of the site file reach only users who "
                       "have none (delete the user's copy to take the site file again).")
            .arg(QStringLiteral("~/.local/share/korvel"), a.sysconfdir),
        QStringLiteral("Without -w or -d the window is borderless and maximised; -f makes a full-screen kiosk. "
                       "F4 to F8 open queries, events, history, tables and schemas. The help box of -h lists the "
                       "switches below."),
    };
    // The options come from the client's own help box text, so the page lists the same switches as
    // -h.
    page.help = parseHelp(commandLineHelpText());
    // Entries written after the parsed ones, for arguments that this list treats as outside the
    // help box text.
    page.moreOptions = {
        {QStringLiteral("client.ini"), QStringLiteral("The first argument that does not begin with - and names an "
                                                      "existing file is the configuration file to use.")},
        {QStringLiteral("-d"), QStringLiteral("As -w.")},
        {QStringLiteral("-nt, -nl"), QStringLiteral("Number the translated texts (by text, by line).")},
        {QStringLiteral("--player=web|trace"), QStringLiteral("Schema movie player (overrides Player).")},
        {QStringLiteral("--player-trace=FILE"), QStringLiteral("File the trace player records to (PlayerTrace).")},
        {QStringLiteral("--player-control=NAME"), QStringLiteral("Local channel for injected movie commands "
                                                                 "(PlayerControl).")},
        {QStringLiteral("--screenshot=FILE"), QStringLiteral("Save a picture of the whole screen (after 5 s, or "
                                                             "just before --quit-after closes the client).")},
        {QStringLiteral("--quit-after=MS"), QStringLiteral("Close the client after MS milliseconds.")},
    };
    page.sections = {
        {QStringLiteral("Files"),
         {QStringLiteral("~/.local/share/korvel/client.ini: the user's configuration, section [Configuration]; "
                         "korvel --write-def-conf writes the commented default file over it."),
          QStringLiteral("~/.local/share/korvel/client.log: the client log (LogFile)."),
          QStringLiteral("~/.local/share/korvel/*.dat, CFG/, Fix/: window layouts and the files schema movies keep."),
          QStringLiteral("%1/client.ini: the site configuration new users start from.").arg(a.sysconfdir),
          QStringLiteral("%1: the demo schematics (schemas/), the English translation (Language/), the alert "
                         "sounds (Audio/) and the web player runtime (web/).")
              .arg(a.datadir)}},
        {QStringLiteral("Environment"),
         {QStringLiteral("XDG_DATA_HOME: where the user's working folder korvel is made (default ~/.local/share)."),
          QStringLiteral("QT_QPA_PLATFORM=offscreen runs the client without a display (with Player=trace).")}},
    };
    page.seeAlso = {QStringLiteral("korvel-sim(1)")};
    // With "man-client OUT", positional element 1 is OUT.
    return writePage(page, a.positional.value(1));
}

int manSim(const Args &a)
{
    QProcess program;
    // Only stdout is read as the help text; anything on stderr stays out of the page.
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(a.positional.value(1), {QStringLiteral("--help")});
    // Waits at most 30 s. A crash or a timeout fails, but a nonzero exit code counts as a run once
    // the program has ended normally.
    if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("%1 --help did not run").arg(a.positional.value(1)));
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    // Output of only whitespace is treated as no help at all.
    if (help.trimmed().isEmpty())
        return fail(QStringLiteral("%1 --help printed nothing").arg(a.positional.value(1)));

    ManPage page;
    page.name = QStringLiteral("korvel-sim");
    page.version = a.version;
    page.date = a.date;
    page.summary = QStringLiteral("SCADA server simulator for the Korvel client");
    page.synopsis = QStringLiteral("[options]");
    // The simulator's own --help output supplies the description paragraphs and the options.
    page.help = parseHelp(help);
    page.sections = {
        {QStringLiteral("Service"),
         {QStringLiteral("The unit korvel-sim.service (%1) runs the simulator as a service of its own user, "
                         "serving the plant %2/plant.json on 127.0.0.1:1600; more options go into "
                         "KORVEL_SIM_OPTIONS in /etc/default/korvel-sim. Enable it with: "
                         "systemctl enable --now korvel-sim")
              .arg(a.unitdir, a.sysconfdir)}},
        {QStringLiteral("Exit status"),
         {QStringLiteral("0 done, 1 failure (plant, listening, scenario), 2 bad command line.")}},
        {QStringLiteral("Files"),
         {QStringLiteral("%1/plant.json: the plant the service serves (the demo plant as installed).")
              .arg(a.sysconfdir)}},
    };
    page.seeAlso = {QStringLiteral("korvel(1)")};
    // With "man-sim PROGRAM OUT", element 1 is the program run and element 2 is the page written.
    return writePage(page, a.positional.value(2));
}

// The stored default file with the installation's shared files: new users of a
// workstation start from it (the administrator sets the site's servers in it).
int siteConfig(const Args &a)
{
    // The whole file, with the comment appended, is written first, because the three keys are then
    // set in the file that now exists at that path.
    const QString out = a.positional.value(1);
    QString error;
    QByteArray bytes = defaultConfigurationFile();
    // The appended comment uses CRLF line endings and starts each line with '#'; the datadir is
    // inserted into the second line.
    bytes += "\r\n#Korvel installation: the start-up movie (the schematics shipped with Korvel in\r\n"
             "#" + a.datadir.toUtf8() + "/schemas; a site names its own in PathToSchemas)\r\n";
    if (!writeFile(out, bytes, &error))
        return fail(error);
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("PathToSchemas"), a.datadir + QStringLiteral("/schemas/")},
        {QStringLiteral("LanguageFile"), a.datadir + QStringLiteral("/Language/english.lng")},
        {QStringLiteral("StartupSWF"), a.datadir + QStringLiteral("/schemas/korvel.swf")},
    };
    // Stops at the first key that writeConfigurationKey reports as not set; keys already set stay
    // in the file.
    for (const auto &kv : values)
        if (!writeConfigurationKey(out, kv.first, kv.second))
            return fail(QStringLiteral("%1: cannot set %2").arg(out, kv.first));
    return 0;
}

int readme(const Args &a)
{
    const QString path = a.positional.value(1);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return fail(path + QStringLiteral(": ") + in.errorString());
    const QString text = QString::fromUtf8(in.readAll());
    // The table is made from the same stored default file as site-config, so the README shows the
    // stored defaults, not the installation's paths.
    const QString updated =
        replaceReadmeSection(text, kConfigureBegin, kConfigureEnd, configurationReference(defaultConfigurationFile()));
    if (updated.isNull())
        return fail(path + QStringLiteral(": the configuration reference markers are missing"));
    QString error;
    // An unchanged README is not written again, so its file stays untouched.
    if (updated != text && !writeFile(path, updated.toUtf8(), &error))
        return fail(error);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Args a;
    const QStringList args = app.arguments().mid(1);
    // Options may come before, between or after the positional arguments.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &s = args[i];
        // Takes the next argument as the value and skips it. A trailing option with no value is
        // dropped and its default stays.
        auto next = [&](QString &into) {
            if (i + 1 < args.size())
                into = args[++i];
        };
        if (s == QLatin1String("--version"))
            next(a.version);
        else if (s == QLatin1String("--date"))
            next(a.date);
        else if (s == QLatin1String("--sysconfdir"))
            next(a.sysconfdir);
        else if (s == QLatin1String("--datadir"))
            next(a.datadir);
        else if (s == QLatin1String("--unitdir"))
            next(a.unitdir);
        else
            a.positional.append(s);
    }
    const QString command = a.positional.value(0);
    // Each command needs an exact number of positional arguments; a missing or extra one leads to
    // the usage text.
    if (command == QLatin1String("man-client") && a.positional.size() == 2)
        return manClient(a);
    if (command == QLatin1String("man-sim") && a.positional.size() == 3)
        return manSim(a);
    if (command == QLatin1String("site-config") && a.positional.size() == 2)
        return siteConfig(a);
    if (command == QLatin1String("readme") && a.positional.size() == 2)
        return readme(a);
    std::fprintf(stderr, "usage: korvel-install-docs man-client OUT | man-sim PROGRAM OUT | site-config OUT | "
                         "readme README.md [--version V] [--date D] [--sysconfdir DIR] [--datadir DIR] "
                         "[--unitdir DIR]\n");
    // Status 2 marks a bad command line, apart from the 1 of a failed command.
    return 2;
}
