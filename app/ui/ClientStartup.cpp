#include "app/ui/ClientStartup.h"

#include "app/ClientContext.h"
#include "app/CommandLine.h"
#include "app/ui/KorvelApplication.h"
#include "app/ui/mainform.h"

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

    TForm1::Options options;
    options.arguments = arguments;
    auto mainForm = std::make_unique<TForm1>(context, options);
    // The other windows follow in their fixed order as their subsystems provide them:
    // TLogInForm, TloadSchemaForm, TTASignalInfo, TMessageDlg, TServerLogFrame,
    // TQueryFrame, TTableEdit, TNTableForm, TNGraphForm, TFormMultipleFilterSelection,
    // TEditAxisForm.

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

    mainForm->show();
    const int code = app.exec();
    mainForm.reset();
    return code;
}
