#include "app/ui/ClientStartup.h"

#include "app/ClientContext.h"
#include "app/CommandLine.h"
#include "app/ServerMessages.h"
#include "app/platform/TerminationSignals.h"
#include "app/ui/KorvelApplication.h"
#include "app/ui/LogInFormUnit.h"
#include "app/ui/DebugFrame.h"
#include "app/ui/MessageDialog.h"
#include "app/ui/QtSoundBackend.h"
#include "app/ui/mainform.h"
#include "alarms/ui/AlarmWindows.h"
#include "events/ui/EventWindows.h"
#include "link/ServerLink.h"
#include "link/ui/PacketFrame.h"
#include "queries/ui/QueryFrameUnit.h"
#include "queries/ui/ServerLogFrameUnit.h"
#include "schema/MoviePlayerFactory.h"
#include "schema/ui/SelectSchemaFormUnit.h"
#include "schema/ui/WebMoviePlayer.h"
#include "signals/ui/SignalDialogs.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// --screenshot=FILE: the whole screen as the operator sees it.
void saveScreenshot(ClientContext &context, const QString &file)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (!shot.isNull() && shot.save(file)) {
        context.log.log(1, QStringLiteral("Screenshot saved: ") + file);
        std::fprintf(stdout, "korvel: screenshot saved to %s\n", qPrintable(QDir::toNativeSeparators(file)));
    } else {
        std::fprintf(stderr, "korvel: screenshot could not be saved to %s\n", qPrintable(file));
    }
    std::fflush(stdout);
}

} // namespace

int runClient(KorvelApplication &app, const SiteInstallation::Folders *siteFolders)
{
    const QString launchDir = QDir::currentPath();
    // A configuration file named relative to the folder the client was started in is
    // still found after the standalone package changed the current directory.
    QStringList arguments = resolveFileArguments(app.arguments().mid(1), launchDir);

    if (evaluateSwitches(arguments, {}).showHelp) {
        // The help box's text on the terminal too (the manual page is made from it).
        std::fprintf(stdout, "%s\n",
                     qPrintable(commandLineHelpText().replace(QStringLiteral("\n\r"), QStringLiteral("\n"))));
        std::fflush(stdout);
    }

    ClientContext context;
    // An installed client runs from the user's own folder, seeded from the site file.
    std::unique_ptr<SiteInstallation> site;
    if (siteFolders) {
        site = std::make_unique<SiteInstallation>(*siteFolders);
        if (!site->enter() && !site->configurationArgument().isEmpty()
            && !arguments.contains(QStringLiteral("--write-def-conf")))
            arguments.append(site->configurationArgument());
        context.audio.setSharedSoundFolder(siteFolders->dataFolder);
    }
    app.setLog(&context.log);
    setWebPlayerFactory([](const Configuration &config, QObject *parent) {
        auto *player = new WebMoviePlayer(parent);
        player->setFrameRate(config.PlayerFrameRate);
        return player;
    });
    QtSoundBackend sound(&context.log);
    context.audio.setBackend(&sound);
    const TextSource texts = [&context](int index) { return context.texts.text(index); };

    // The windows, in their fixed order; the main window first (it extracts the
    // standalone package and reads the configuration).
    TForm1::Options options;
    options.arguments = arguments;
    auto mainForm = std::make_unique<TForm1>(context, options);
    if (site) {
        for (const SiteInstallation::Line &line : site->report())
            context.log.log(line.level, line.text);
        if (!site->entered())
            std::fprintf(stderr, "korvel: %s\n", qPrintable(site->report().constLast().text));
    }
    auto loginForm = std::make_unique<TLogInForm>(mainForm->link()->session(), texts);
    mainForm->setLoginForm(loginForm.get());
    auto schemaForm = std::make_unique<TloadSchemaForm>(context.schema.schemas, context.schema.levels);
    // The control and analog signal dialogs with TTASignalInfo.
    auto signalDialogs = std::make_unique<SignalDialogs>(context, texts);
    // Closing the program hands every control lock back before the logout.
    QObject::connect(mainForm.get(), &TForm1::closing, signalDialogs.get(), [&context] { context.controlCommands.closeAll(); });
    auto messages = std::make_unique<MessageWindows>(context.config, context.audio, context.log, texts);
    messages->setFullScreen(mainForm->fullScreenMode);
    registerServerMessageHandler(context.dispatcher, *messages);
    mainForm->setMessageView(messages.get());
    auto eventWindows = std::make_unique<EventWindows>(context, *mainForm);
    auto alarmWindows = std::make_unique<AlarmWindows>(context, *mainForm);
    // TServerLogFrame, TQueryFrame, TTableEdit, TNTableForm, TNGraphForm,
    // TFormMultipleFilterSelection, TEditAxisForm: with their subsystems.
    auto serverLogForm = std::make_unique<TServerLogFrame>(context, texts);
    QObject::connect(mainForm.get(), &TForm1::serverLogRequested, serverLogForm.get(), &TServerLogFrame::open);
    auto queryForm = std::make_unique<TQueryFrame>(context, texts);
    QObject::connect(mainForm.get(), &TForm1::queryWindowRequested, queryForm.get(), &TQueryFrame::openQueryDialog);
    // The diagnostics windows of the "More" menu.
    auto packetForm = std::make_unique<TPacketFrame>(context);
    auto debugForm = std::make_unique<TDebugFrame>(context.log);
    QObject::connect(mainForm.get(), &TForm1::packetWindowRequested, packetForm.get(), &TPacketFrame::open);
    QObject::connect(mainForm.get(), &TForm1::debugWindowRequested, debugForm.get(), &TDebugFrame::open);
    // The translation is loaded on the main window's first showing.
    QObject::connect(mainForm.get(), &TForm1::shown, loginForm.get(), [&loginForm, &schemaForm, texts](bool first) {
        if (!first)
            return;
        loginForm->retranslate();
        schemaForm->retranslate(texts);
    });

    const CommandLineSwitches &sw = mainForm->switches();
    // Unattended runs: a screenshot taken before the window closes by itself.
    QString screenshot = sw.screenshotFile;
    if (!screenshot.isEmpty())
        screenshot = QDir(launchDir).absoluteFilePath(screenshot);
    if (sw.quitAfterMs >= 0) {
        QTimer::singleShot(sw.quitAfterMs, mainForm.get(), [&context, &mainForm, screenshot] {
            if (!screenshot.isEmpty())
                saveScreenshot(context, screenshot);
            mainForm->close();
        });
    } else if (!screenshot.isEmpty()) {
        QTimer::singleShot(5000, mainForm.get(), [&context, screenshot] { saveScreenshot(context, screenshot); });
    }

    // Closing the main window ends the program, message windows open or not.
    QObject::connect(mainForm.get(), &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // A termination request ends the client the way closing its window does.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, mainForm.get(),
                     [&context, &mainForm](int number) {
                         context.log.log(1, QStringLiteral("Termination signal %1: closing").arg(number));
                         mainForm->close();
                     });

    mainForm->show();
    const int code = app.exec();

    // The secondary windows go first; the main window last, and with it the package
    // folder.
    context.dispatcher.registerHandler('M', {});
    mainForm->setMessageView(nullptr);
    alarmWindows.reset();
    eventWindows.reset();
    debugForm.reset();
    packetForm.reset();
    queryForm.reset();
    serverLogForm.reset();
    messages.reset();
    signalDialogs.reset();
    schemaForm.reset();
    mainForm->setLoginForm(nullptr);
    loginForm.reset();
    mainForm.reset();
    context.audio.setBackend(nullptr);
    setWebPlayerFactory({});
    return code;
}
