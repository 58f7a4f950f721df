#include "app/ui/ClientStartup.h"

#include "app/ClientContext.h"
#include "app/CommandLine.h"
#include "app/ServerMessages.h"
#include "app/platform/TerminationSignals.h"
#include "app/ui/KorvelApplication.h"
#include "app/ui/LogInFormUnit.h"
#include "app/ui/MessageDialog.h"
#include "app/ui/QtSoundBackend.h"
#include "app/ui/mainform.h"
#include "alarms/ui/AlarmWindows.h"
#include "events/ui/EventWindows.h"
#include "link/ServerLink.h"
#include "schema/MoviePlayerFactory.h"
#include "schema/ui/SelectSchemaFormUnit.h"
#include "schema/ui/WebMoviePlayer.h"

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

int runClient(KorvelApplication &app)
{
    const QString launchDir = QDir::currentPath();
    // A configuration file named relative to the folder the client was started in is
    // still found after the standalone package changed the current directory.
    const QStringList arguments = resolveFileArguments(app.arguments().mid(1), launchDir);

    ClientContext context;
    app.setLog(&context.log);
    setWebPlayerFactory([](const Configuration &, QObject *parent) { return new WebMoviePlayer(parent); });
    QtSoundBackend sound(&context.log);
    context.audio.setBackend(&sound);
    const TextSource texts = [&context](int index) { return context.texts.text(index); };

    // The windows, in their fixed order; the main window first (it extracts the
    // standalone package and reads the configuration).
    TForm1::Options options;
    options.arguments = arguments;
    auto mainForm = std::make_unique<TForm1>(context, options);
    auto loginForm = std::make_unique<TLogInForm>(mainForm->link()->session(), texts);
    mainForm->setLoginForm(loginForm.get());
    auto schemaForm = std::make_unique<TloadSchemaForm>(context.schema.schemas, context.schema.levels);
    // TTASignalInfo: with the signal windows.
    auto messages = std::make_unique<MessageWindows>(context.config, context.audio, context.log, texts);
    messages->setFullScreen(mainForm->fullScreenMode);
    registerServerMessageHandler(context.dispatcher, *messages);
    mainForm->setMessageView(messages.get());
    auto eventWindows = std::make_unique<EventWindows>(context, *mainForm);
    auto alarmWindows = std::make_unique<AlarmWindows>(context, *mainForm);
    // TServerLogFrame, TQueryFrame, TTableEdit, TNTableForm, TNGraphForm,
    // TFormMultipleFilterSelection, TEditAxisForm: with their subsystems.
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
    messages.reset();
    schemaForm.reset();
    mainForm->setLoginForm(nullptr);
    loginForm.reset();
    mainForm.reset();
    context.audio.setBackend(nullptr);
    setWebPlayerFactory({});
    return code;
}
