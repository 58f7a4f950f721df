// korvel-sim: the SCADA server simulator. See sim/README.md.

#include "link/AnsiCodec.h"
#include "sim/SimControls.h"
#include "sim/SimHttp.h"
#include "sim/SimMessages.h"
#include "sim/SimPassword.h"
#include "sim/SimProbe.h"
#include "sim/SimScenario.h"
#include "sim/SimFlashFiles.h"
#include "sim/SimEvents.h"
#include "sim/SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The two ends of a local socket pair. The signal handler writes into index 0 and the event loop
// watches index 1. Both stay -1 when the pair cannot be made, and in that case the handler is
// never installed.
int g_signalFds[2] = {-1, -1};

// Runs as the signal handler itself, so it does nothing but write one byte. The reader ignores the
// byte's value; only its arrival matters.
void onSignal(int)
{
    const char b = 1;
    // The count is kept only to quiet unused-result warnings; nothing checks or repeats the write.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &b, 1);
}

// SIGINT and SIGTERM end the event loop from the loop itself (a signal handler may
// not touch Qt).
void installStopSignals(const std::function<void()> &stop)
{
    // Without the pair the handler would have no way to reach the loop. So the handlers are not
    // installed either, and SIGINT and SIGTERM keep their default action of ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    // Parented to qApp, so it lives as long as the application. It fires inside the event loop
    // once the handler's byte is readable on the pair's other end.
    auto *notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier, stop] {
        char b;
        // Drains the byte so the notifier does not fire again for the same readable data.
        [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &b, 1);
        // Turned off after the first stop, so a byte written by a second signal before the
        // defaults come back does not call stop a second time.
        notifier->setEnabled(false);
        // A second interrupt ends the program at once.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        // stop runs only after the default actions are back in place. If stopping hangs, another
        // interrupt still ends the process.
        stop();
    });
    // sigaction is used instead of std::signal so that flags can be set. SA_RESTART makes system
    // calls cut short by the signal resume rather than fail with EINTR, and the empty mask blocks
    // no extra signals while the handler runs.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void printErr(const QString &text)
{
    // Diagnostics all go to standard error with the program's name in front. Standard output is
    // left for what the program prints on purpose: the version, a password hash, the plant summary
    // or the written plant.
    std::fprintf(stderr, "korvel-sim: %s\n", qPrintable(text));
}

// Reads one line from standard input without echo when it is a terminal.
QString readSecretLine()
{
    // Only a terminal gets the prompt and loses its echo. Input from a pipe is read as it comes,
    // with no prompt written.
    const bool tty = ::isatty(STDIN_FILENO);
    termios old = {};
    if (tty) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        // Keeps the current terminal settings so exactly this state is restored after the line is
        // read.
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        // Only ECHO is cleared, so canonical line input stays on and the read still ends at Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    // readLine strips the line end. An empty line, or end of input, comes back empty and is
    // refused by the caller.
    const QString line = in.readLine();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        // The user's Enter was not echoed, so a newline is written to move later output off the
        // prompt line.
        std::fprintf(stderr, "\n");
    }
    return line;
}

// Builds one line describing the plant by name and counts. It is printed by --check-plant and
// written to the startup log.
QString plantSummary(const SimPlant &p)
{
    // The nine chained arg calls fill %1 to %9 in order, so their order must match the
    // placeholders.
    return QStringLiteral("plant \"%1\": %2 users, %3 groups, %4 stations, %5 schemas, %6 analog and %7 digital "
                          "signals, %8 controls, %9 outputs")
        .arg(p.name)
        .arg(p.users.size())
        .arg(p.groups.size())
        .arg(p.stations.size())
        .arg(p.schemas.size())
        .arg(p.analogs.size())
        .arg(p.digitals.size())
        .arg(p.controls.size())
        .arg(p.outputs.size());
}

} // namespace

// Exit codes: 2 for unusable command-line values, a positional argument or a scenario that does
// not load; 1 for every other failure. One-shot modes return before anything listens. Otherwise
// the result is whatever app.exit is later given.
int main(int argc, char **argv)
{
    // Must exist before the parser's process(), which reads the application's arguments, and
    // before any timer, socket or notifier is created.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvel-sim"));
    // This string is what --version prints and what the startup log names.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Korvel SCADA server simulator: serves the Korvel client over the SCADA protocol from a plant "
        "description.\nWithout --plant it serves the built-in demo plant (users demo, operator, engineer)."));
    cli.addHelpOption();
    // -v is verbose here, as in most servers; the version has the long name only.
    const QCommandLineOption versionOpt("version", "Displays version information.");
    const QCommandLineOption listenOpt({"l", "listen"}, "Address to listen on (default 127.0.0.1).", "address",
                                       "127.0.0.1");
    // With port 0 the system chooses a free port; --port-file is then the only way a caller learns
    // which one it got.
    const QCommandLineOption portOpt({"p", "port"}, "Port to listen on (default 1600; 0 picks a free one).", "port",
                                     "1600");
    const QCommandLineOption portFileOpt("port-file", "Write the port listened on to this file.", "file");
    const QCommandLineOption plantOpt("plant", "Plant description (JSON) to serve instead of the demo plant.",
                                      "file");
    const QCommandLineOption checkOpt("check-plant", "Load the plant, report problems and exit.");
    const QCommandLineOption writeOpt("write-plant", "Write the built-in demo plant to a file (- for standard "
                                                     "output) and exit.", "file");
    const QCommandLineOption hashOpt("hash-password", "Read a password from standard input and print its hash "
                                                      "for a plant file's passwordHash.");
    const QCommandLineOption scriptOpt("script", "Run a scenario file (see sim/README.md).", "file");
    const QCommandLineOption messageOpt("message", "Send this server message to every logged-in client "
                                                   "periodically.", "text");
    const QCommandLineOption periodOpt("message-period", "Period of --message in milliseconds (default 60000).",
                                       "ms", "60000");
    const QCommandLineOption beepOpt("message-beep", "Ask the client to beep with --message.");
    const QCommandLineOption codePageOpt("code-page", "ANSI code page of the protocol's texts (default: the "
                                                      "plant's, windows-1257).", "name");
    const QCommandLineOption httpOpt("http", "Serve the schema movies and the web gateway realflash.cgi over HTTP.");
    const QCommandLineOption httpPortOpt("http-port", "HTTP port (default 8080; 0 picks a free one); implies --http.",
                                         "port", "8080");
    const QCommandLineOption httpPortFileOpt("http-port-file", "Write the HTTP port listened on to this file.", "file");
    const QCommandLineOption httpRootOpt("http-root", "Folder of the movies served over HTTP (default: the build's "
                                                      "demo/schemas); implies --http.", "folder");
    const QCommandLineOption rateOpt("rate", "Value updates per second sent to each client (default: the plant's, "
                                             "10; 0 stops the motion).", "n");
    const QCommandLineOption noMotionOpt("no-motion", "Nothing moves by itself (the same as --rate 0): values change "
                                                      "only by scenario commands and operators.");
    const QCommandLineOption seedOpt("seed", "Seed of the simulation's random numbers (default: the plant's; 0 a "
                                             "new run each start).", "n");
    const QCommandLineOption definitionsOpt("analog-definitions", "Analog definitions in the full form x or the "
                                                                  "older form g (default: the plant's, x).", "x|g");
    const QCommandLineOption flashFilesOpt("flash-files", "Folder for the files that schema movies save on the "
                                                          "server (default: kept in memory only).", "folder");
    const QCommandLineOption operatorLogOpt("operator-log", "Append every operator action record ('l','C') to "
                                                            "this file too.", "file");
    const QCommandLineOption eventRateOpt("event-rate", "Generated events per second on top of the plant's own "
                                                        "(default 0; load tests ask for hundreds).", "n");
    const QCommandLineOption historyDaysOpt("history-days", "Days of generated past events in the stored history "
                                                            "(default 3).", "n");
    const QCommandLineOption dumpFileOpt("dump-file", "SIGUSR1 holds the plant still and writes its state to this "
                                                      "file; SIGUSR2 sets it moving again (test harnesses).", "file");
    const QCommandLineOption probeFileOpt("probe-file", "Record analog values sent (number, value, monotonic ns) "
                                                        "of every --probe-every'th signal number to this file.", "file");
    const QCommandLineOption probeEveryOpt("probe-every", "Signal numbers recorded by --probe-file are multiples "
                                                          "of this (default 100).", "n", "100");
    const QCommandLineOption verboseOpt({"v", "verbose"}, "One line per message in and out.");
    const QCommandLineOption traceOpt("trace", "Also the bytes of each message (never of logins).");
    const QCommandLineOption quietOpt({"q", "quiet"}, "Only errors.");
    cli.addOptions({versionOpt, listenOpt, portOpt, portFileOpt, plantOpt, checkOpt, writeOpt, hashOpt, scriptOpt, messageOpt,
                    periodOpt, beepOpt, codePageOpt, httpOpt, httpPortOpt, httpPortFileOpt, httpRootOpt, rateOpt,
                    noMotionOpt, seedOpt, definitionsOpt, flashFilesOpt, operatorLogOpt, eventRateOpt, historyDaysOpt,
                    dumpFileOpt, probeFileOpt, probeEveryOpt, verboseOpt, traceOpt, quietOpt});
    // process() deals with --help and unknown options itself: it prints and ends the program. Only
    // valid options reach the checks below.
    cli.process(app);
    if (cli.isSet(versionOpt)) {
        std::printf("korvel-sim %s\n", qPrintable(app.applicationVersion()));
        return 0;
    }
    // The program takes options only, so any positional argument is a usage error.
    if (!cli.positionalArguments().isEmpty()) {
        printErr(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(cli.positionalArguments().first()));
        return 2;
    }

    // The one-shot modes (hash, write plant) come before any plant is loaded, so they work even
    // when a plant file is broken.
    if (cli.isSet(hashOpt)) {
        const QString password = readSecretLine();
        if (password.isEmpty()) {
            printErr(QStringLiteral("empty password"));
            return 1;
        }
        // Only the hash is printed on standard output, so it can be captured and pasted into a
        // plant file's passwordHash.
        std::printf("%s\n", qPrintable(SimPassword::hash(password)));
        return 0;
    }

    if (cli.isSet(writeOpt)) {
        // The demo plant is compiled in as a Qt resource. Its bytes are copied as they are,
        // without being parsed.
        QFile demo(QStringLiteral(":/korvel-sim/plant.json"));
        if (!demo.open(QIODevice::ReadOnly)) {
            printErr(QStringLiteral("the built-in plant is missing"));
            return 1;
        }
        const QByteArray bytes = demo.readAll();
        const QString path = cli.value(writeOpt);
        // "-" selects standard output, so no file named "-" is ever created.
        if (path == QLatin1String("-")) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            return 0;
        }
        // QSaveFile writes to a temporary file and replaces the target only on commit. If any step
        // fails, an existing file stays as it was. The checks stop at the first step that fails,
        // and errorString reports that step.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            printErr(QStringLiteral("%1: %2").arg(path, out.errorString()));
            return 1;
        }
        return 0;
    }

    SimPlant plant;
    if (cli.isSet(plantOpt)) {
        QStringList errors, warnings;
        // Warnings are printed even when loading succeeds. Errors are printed only on failure, and
        // then the program ends.
        const auto loaded = SimPlant::load(cli.value(plantOpt), &errors, &warnings);
        for (const QString &w : warnings)
            printErr(QStringLiteral("warning: %1: %2").arg(cli.value(plantOpt), w));
        if (!loaded) {
            for (const QString &e : errors)
                printErr(e);
            return 1;
        }
        plant = *loaded;
    } else {
        plant = SimPlant::demo();
        // An empty user list is taken as the sign that the built-in plant did not load.
        if (plant.users.isEmpty()) {
            printErr(QStringLiteral("the built-in demo plant does not load"));
            return 1;
        }
    }
    // Each override below replaces one plant value after loading, so the command line wins over
    // the plant file. The code page stored in the plant is the codec's own name for it, not the
    // user's spelling.
    if (cli.isSet(codePageOpt)) {
        if (!AnsiCodec::setCodePage(cli.value(codePageOpt))) {
            printErr(QStringLiteral("unknown code page \"%1\"; known: %2")
                         .arg(cli.value(codePageOpt), AnsiCodec::knownCodePages().join(u", ")));
            return 2;
        }
        plant.codePage = AnsiCodec::codePage();
    }
    if (cli.isSet(rateOpt)) {
        bool ok = false;
        const double rate = cli.value(rateOpt).toDouble(&ok);
        if (!ok || !std::isfinite(rate) || rate < 0 || rate > 1e7) {
            printErr(QStringLiteral("bad rate \"%1\" (updates per second, 0 to 10000000)").arg(cli.value(rateOpt)));
            return 2;
        }
        plant.simulation.rate = rate;
    }
    // Applied after --rate, so --no-motion wins when both are given.
    if (cli.isSet(noMotionOpt))
        plant.simulation.rate = 0;
    if (cli.isSet(seedOpt)) {
        bool ok = false;
        plant.simulation.seed = cli.value(seedOpt).toULongLong(&ok);
        if (!ok) {
            printErr(QStringLiteral("bad seed \"%1\"").arg(cli.value(seedOpt)));
            return 2;
        }
    }
    if (cli.isSet(definitionsOpt)) {
        const QString form = cli.value(definitionsOpt);
        if (form != QLatin1String("x") && form != QLatin1String("g")) {
            printErr(QStringLiteral("--analog-definitions takes x or g"));
            return 2;
        }
        // Stores the single letter as a char, either 'x' or 'g', now that it has been checked.
        plant.server.analogDefinitions = form[0].toLatin1();
    }
    // Checked only after every override has been validated, so --check-plant also reports bad
    // option values. Nothing listens in this mode.
    if (cli.isSet(checkOpt)) {
        std::printf("%s\n", qPrintable(plantSummary(plant)));
        return 0;
    }

    bool portOk = false;
    // toUInt does not limit the value to 16 bits, hence the 65535 bound. Without --port the
    // option's default "1600" is parsed here.
    const uint port = cli.value(portOpt).toUInt(&portOk);
    if (!portOk || port > 65535) {
        printErr(QStringLiteral("bad port \"%1\"").arg(cli.value(portOpt)));
        return 2;
    }
    // QHostAddress parses only numeric addresses. A host name gives a null address and is refused.
    const QHostAddress address(cli.value(listenOpt));
    if (address.isNull()) {
        printErr(QStringLiteral("bad address \"%1\"").arg(cli.value(listenOpt)));
        return 2;
    }
    bool periodOk = false;
    const int period = cli.value(periodOpt).toInt(&periodOk);
    // Checked even without --message, because the option always has a value (its default is
    // 60000).
    if (!periodOk || period < 100) {
        printErr(QStringLiteral("the message period is at least 100 ms"));
        return 2;
    }

    // Any HTTP option turns HTTP on, matching "implies --http" in the option texts.
    const bool http = cli.isSet(httpOpt) || cli.isSet(httpPortOpt) || cli.isSet(httpRootOpt) || cli.isSet(httpPortFileOpt);
    // portOk is reused. The port is parsed whether or not HTTP is on, but only checked when it is.
    const uint httpPort = cli.value(httpPortOpt).toUInt(&portOk);
    if (http && (!portOk || httpPort > 65535)) {
        printErr(QStringLiteral("bad HTTP port \"%1\"").arg(cli.value(httpPortOpt)));
        return 2;
    }
    QString httpRoot = cli.value(httpRootOpt);
    if (http && httpRoot.isEmpty()) {
        // The demo movies the build compiles next to this program.
        // Installed: the demo movies in <prefix>/share/korvel/schemas.
        const QDir appDir(QCoreApplication::applicationDirPath());
        httpRoot = appDir.filePath(QStringLiteral("demo/schemas"));
        if (!QFileInfo(httpRoot).isDir() && QFileInfo(appDir.filePath(QStringLiteral("../share/korvel/schemas"))).isDir())
            httpRoot = QDir::cleanPath(appDir.filePath(QStringLiteral("../share/korvel/schemas")));
        // When neither folder exists, the error names the build-tree path next to the program.
        if (!QFileInfo(httpRoot).isDir()) {
            printErr(QStringLiteral("no movie folder to serve over HTTP: %1 is not there (build the demo schemas or "
                                    "give --http-root)").arg(httpRoot));
            return 1;
        }
    }

    // The scenario is loaded before the server is built, so a broken script ends the program
    // before anything listens. It lives until exec returns because both finish handlers use it by
    // reference.
    SimScenario scenario;
    if (cli.isSet(scriptOpt)) {
        QString error;
        if (!scenario.load(cli.value(scriptOpt), &error)) {
            printErr(error);
            return 2;
        }
    }

    SimServer server(plant);
    // Quiet wins over trace, and trace over verbose. With none of them set, the level is Info.
    server.log().setLevel(cli.isSet(quietOpt)     ? SimLog::Error
                          : cli.isSet(traceOpt)   ? SimLog::Trace
                          : cli.isSet(verboseOpt) ? SimLog::Verbose
                                                  : SimLog::Info);
    // A long demo run keeps only recent messages; a scenario needs what it waits for.
    server.setRecordLimit(cli.isSet(scriptOpt) ? 200000 : 10000);
    server.log().info(QStringLiteral("korvel-sim %1, %2").arg(app.applicationVersion(), plantSummary(plant)));
    // Users with an empty passwordHash are the ones named in the plain-text password notice.
    QStringList plainUsers;
    for (const SimUser &u : plant.users)
        if (u.passwordHash.isEmpty())
            plainUsers << u.name;
    if (!plainUsers.isEmpty())
        server.log().info(QStringLiteral("plain-text passwords in the plant for %1 (korvel-sim --hash-password "
                                         "makes hashes)").arg(plainUsers.join(u", ")));
    if (!address.isLoopback())
        server.log().info(QStringLiteral("listening beyond this machine: whoever reaches %1 can log in with the "
                                         "plant's users%2").arg(address.toString(),
                                         http ? QStringLiteral(", and the web gateway takes passwords in clear")
                                              : QString()));
    if (cli.isSet(operatorLogOpt))
        server.controlService().setOperatorLogFile(cli.value(operatorLogOpt));
    if (cli.isSet(flashFilesOpt) && !server.flashFiles().setFolder(cli.value(flashFilesOpt))) {
        printErr(QStringLiteral("%1: cannot create the folder").arg(cli.value(flashFilesOpt)));
        return 1;
    }
    // Both settings are applied together, and an option left out falls back to its default (rate
    // 0, 3 days). Example: --history-days 10 alone gives rate 0 and 10 days.
    if (cli.isSet(eventRateOpt) || cli.isSet(historyDaysOpt)) {
        bool rateOk = true, daysOk = true;
        const double eventRate = cli.isSet(eventRateOpt) ? cli.value(eventRateOpt).toDouble(&rateOk) : 0;
        const int days = cli.isSet(historyDaysOpt) ? cli.value(historyDaysOpt).toInt(&daysOk) : 3;
        // Bounds: rate 0 to 1000000 per second, days 0 to 3660. A text that does not parse fails
        // the same check.
        if (!rateOk || !std::isfinite(eventRate) || eventRate < 0 || eventRate > 1e6 || !daysOk || days < 0
            || days > 3660) {
            printErr(QStringLiteral("bad --event-rate (0 to 1000000) or --history-days (0 to 3660)"));
            return 2;
        }
        server.events().setHistoryDays(days);
        server.events().setRate(eventRate);
    }
    server.log().info(plant.simulation.rate > 0
                          ? QStringLiteral("live plant: %1 value updates per second and client").arg(plant.simulation.rate)
                          : QStringLiteral("live plant: no motion"));
    // Set up before the servers listen, so the dump and probe files are in place before any client
    // connects.
    SimProbe probe(server);
    if (cli.isSet(dumpFileOpt) && !probe.setDumpFile(cli.value(dumpFileOpt)))
        return 1;
    if (cli.isSet(probeFileOpt) && !probe.setProbeFile(cli.value(probeFileOpt), cli.value(probeEveryOpt).toInt())) {
        printErr(QStringLiteral("%1: cannot write").arg(cli.value(probeFileOpt)));
        return 1;
    }
    SimHttp httpServer(server);
    // The protocol server is bound first. If that fails, the program ends with 1 before HTTP
    // starts or any port file is written.
    if (!server.listen(address, quint16(port)))
        return 1;
    // HTTP first, so that whoever waits for --port-file finds both listening.
    if (http) {
        // The root is checked before the HTTP listen, so a bad folder never leaves a listening
        // HTTP server behind.
        if (!httpServer.setRoot(httpRoot)) {
            printErr(QStringLiteral("%1: not a readable folder").arg(httpRoot));
            return 1;
        }
        if (!httpServer.listen(address, quint16(httpPort)))
            return 1;
        if (cli.isSet(httpPortFileOpt)) {
            QSaveFile f(cli.value(httpPortFileOpt));
            // serverPort is the port actually bound. It differs from the one asked for when 0 was
            // given.
            const QByteArray text = QByteArray::number(httpServer.serverPort()) + '\n';
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
                printErr(QStringLiteral("%1: %2").arg(cli.value(httpPortFileOpt), f.errorString()));
                return 1;
            }
        }
    }

    // Written only after both servers listen, so a harness that waits for this file can connect to
    // either.
    if (cli.isSet(portFileOpt)) {
        QSaveFile f(cli.value(portFileOpt));
        const QByteArray text = QByteArray::number(server.serverPort()) + '\n';
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
            printErr(QStringLiteral("%1: %2").arg(cli.value(portFileOpt), f.errorString()));
            return 1;
        }
    }

    // Shared by reference between the stop handler and the scenario handler. A signal stop exits
    // with whatever value it holds at that moment.
    int exitCode = 0;
    // The lambda captures main's locals by reference. They stay alive because app.exec runs inside
    // main.
    installStopSignals([&] {
        server.log().info(QStringLiteral("stopping"));
        scenario.abort();
        httpServer.stop();
        server.stop();
        // The exit is queued with a zero timer rather than called here, so it happens on a later
        // turn of the loop, after this slot has returned.
        QTimer::singleShot(0, &app, [&] { app.exit(exitCode); });
    });

    // Declared whether or not it is used, so it lives through exec. It starts only with --message.
    QTimer messageTimer;
    if (cli.isSet(messageOpt)) {
        // Built once. Every timeout broadcasts the same bytes.
        const QByteArray message = SimMessages::serverMessage(cli.value(messageOpt), cli.isSet(beepOpt));
        QObject::connect(&messageTimer, &QTimer::timeout, &server, [&server, message] {
            // broadcast returns how many clients were reached, and that count is logged on each
            // send.
            const int n = server.broadcast(message);
            server.log().info(QStringLiteral("server message sent to %1 client(s)").arg(n));
        });
        messageTimer.start(period);
    }

    if (cli.isSet(scriptOpt)) {
        // A failure exits with 1, and a success that asks to quit exits with the scenario's own
        // code. A success without quit leaves the server running until a signal stops it.
        QObject::connect(&scenario, &SimScenario::finished, &app, [&](bool ok, bool quit, const QString &message) {
            if (!ok) {
                server.log().error(QStringLiteral("scenario failed: %1").arg(message));
                exitCode = 1;
            } else {
                server.log().info(QStringLiteral("scenario: %1").arg(message));
                if (!quit)
                    return;   // the server keeps serving
                exitCode = scenario.exitCode();
            }
            httpServer.stop();
            server.stop();
            QTimer::singleShot(0, &app, [&] { app.exit(exitCode); });
        });
        // Started last, after every listener is up, so the script's first step meets a running
        // server.
        scenario.start(server);
    }
    // Returns the code later passed to app.exit, or 0 when the loop ends otherwise.
    return app.exec();
}
