/*
 * Drives the main window TForm1 offscreen, through a fixture that builds it inside a temporary
 * folder with captions from options.text, so every caption reads "T" plus its text index. Tests
 * act on the form through its public members, click its buttons and count its signals with
 * Counter. They check controls, panel colours, hot keys, window flags from command-line switches,
 * the menu panel and screen capture. The free helpers hotKeyAction, captureScale,
 * multiDisplayPosition and playerColourText are checked on their own with worked numbers. build()
 * has to run after SetUp has switched into the folder, because the form's log lands in the current
 * directory.
 */
#include "app/ClientContext.h"
#include "app/MainWindowModel.h"
#include "app/ui/ScreenPrint.h"
#include "app/ui/mainform.h"
#include "link/PackageSender.h"
#include "schema/SelectSchemaUnit.h"
#include "schema/TracePlayer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the emissions of a signal.
struct Counter
{
    // The lambda captures its own copy of the shared pointer, so the count stays reachable even
    // after this Counter is copied or destroyed. The sender is the context object, so the
    // connection ends when the sender does.
    template <typename Sender, typename Signal>
    Counter(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, sender, [n = this->n] { ++*n; });
    }
    int count() const { return *n; }
    // Shared, so the connected lambda and every copy of the Counter see one count. It starts at 0.
    std::shared_ptr<int> n = std::make_shared<int>(0);
};

// A main window built offscreen in a folder of its own (its log goes there), with no
// package and English-like captions "T<index>".
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startDir = QDir::currentPath();
        // The folder is made current before any form exists, so the log a form writes goes into
        // it.
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        // The form is destroyed first, while the temporary folder is still current.
        form.reset();
        QDir::setCurrent(startDir);
    }

    // Replaces any earlier form with a new one. The default switch list is {"-k"}, while build({})
    // passes no switches at all.
    TForm1 &build(const QStringList &arguments = {"-k"}, bool withLink = false)
    {
        form.reset();
        TForm1::Options options;
        options.withLink = withLink;
        options.arguments = arguments;
        // A path that is never created, so the form runs without a package.
        options.packageRoot = dir.filePath(QStringLiteral("no-package"));
        options.text = [](int index) { return QStringLiteral("T%1").arg(index); };
        options.interactive = false;
        form = std::make_unique<TForm1>(context, options);
        return *form;
    }

    QTemporaryDir dir;
    QString startDir;
    ClientContext context;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainFormTest, BuildsWithEveryControlAndCaption)
{
    TForm1 &f = build();
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Korvel"));
    EXPECT_EQ(f.alarmButton->text(), QStringLiteral("T188"));
    EXPECT_EQ(f.eventButton->text(), QStringLiteral("T59 (0)"));
    EXPECT_EQ(f.historyButton->text(), QStringLiteral("T58"));
    EXPECT_EQ(f.kvitButton->text(), QStringLiteral("T61"));
    EXPECT_EQ(f.queryButton->text(), QStringLiteral("T103"));
    EXPECT_EQ(f.tableButton->text(), QStringLiteral("T114"));
    EXPECT_EQ(f.schemaButton->text(), QStringLiteral("T105"));
    EXPECT_EQ(f.soundOffButton->text(), QStringLiteral("T155"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("T150"));
    EXPECT_EQ(f.regButton->text(), QStringLiteral("T50"));
    EXPECT_EQ(f.sysLogButton->text(), QStringLiteral("T25"));
    EXPECT_EQ(f.mboardButton->text(), QStringLiteral("T146"));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("T96"));
    EXPECT_FALSE(f.firstShow);
    EXPECT_TRUE(f.Panel1->isVisible());
    EXPECT_EQ(f.Panel1->height(), 120);

    // The coloured frames: 2 pixels around their buttons, BGR 0x00ADCD, 0x000077, 0x770000.
    EXPECT_EQ(f.borderPanel1->palette().color(QPalette::Window), QColor(0xCD, 0xAD, 0x00));
    // The frame colours are BGR values, so their low byte becomes red: 0x000077 gives QColor(0x77,
    // 0, 0) and 0x770000 gives QColor(0, 0, 0x77).
    EXPECT_EQ(f.BorderPanel2->palette().color(QPalette::Window), QColor(0x77, 0x00, 0x00));
    EXPECT_EQ(f.BorderPanel3->palette().color(QPalette::Window), QColor(0x00, 0x00, 0x77));
    // Two pixels on each side: the frame is 4 wider and 4 higher than the button, which sits at
    // (2, 2) inside it.
    EXPECT_EQ(f.borderPanel1->size(), f.alarmButton->size() + QSize(4, 4));
    EXPECT_EQ(f.alarmButton->pos(), QPoint(2, 2));

    // Timers of the form.
    EXPECT_EQ(f.analogtrendTimer->interval(), 5000);
    EXPECT_EQ(f.eventButtonFlasher->interval(), 500);
    // The flasher has its interval but is not running on a fresh form.
    EXPECT_FALSE(f.eventButtonFlasher->isActive());
    EXPECT_TRUE(f.QuickEventUpdateTimer->isSingleShot());
    EXPECT_EQ(f.EventCaptionUpdateTimer->interval(), 1000);
    EXPECT_EQ(f.stressDebug->interval(), 30000);

    // The log exists right after building, in the temporary folder that is current.
    EXPECT_TRUE(QFileInfo(dir.filePath("client.log")).isFile());
}

TEST_F(MainFormTest, PlayerGetsTheStartupMovieAndTheWindowColour)
{
    // --player=trace selects a TracePlayer, which records each call it gets as a list whose first
    // item names the operation.
    TForm1 &f = build({"-k", "--player=trace"});
    auto *player = qobject_cast<TracePlayer *>(f.Flash);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->movie().endsWith(QStringLiteral("korvel.swf")));
    f.show();
    const QColor window = f.palette().color(QPalette::Window);
    // The background colour comes from the window palette after show(), in the player's text form.
    EXPECT_EQ(player->bgColor(), playerColourText(window.red(), window.green(), window.blue()));
    const QList<QStringList> ops = player->operations();
    // The startup movie is set first and the background colour after it.
    ASSERT_GE(ops.size(), 2);
    EXPECT_EQ(ops[0][0], QStringLiteral("Movie"));
    EXPECT_EQ(ops[1][0], QStringLiteral("BGColor"));
}

TEST_F(MainFormTest, PanelColourFollowsTheLinkAndLoading)
{
    TForm1 &f = build();
    const QColor saved = f.savedPanelColour();
    const QColor red(255, 0, 0);
    const QColor green(0, 128, 0);
    EXPECT_EQ(f.panel1Colour(), red);   // no link yet
    f.setLinkUp(true);
    EXPECT_EQ(f.panel1Colour(), saved);
    f.loadingStarted();
    f.loadingStarted();
    // With the link up and the loading count above 0 the panel is green. Two starts need two
    // finishes.
    EXPECT_EQ(f.panel1Colour(), green);
    f.loadingFinished();
    EXPECT_EQ(f.panel1Colour(), green);
    f.loadingFinished();
    // The second finish brings the count to 0 and the saved colour back.
    EXPECT_EQ(f.panel1Colour(), saved);
    EXPECT_EQ(f.loadingCount(), 0);
    f.loadingFinished();   // an extra answer does not drive the count below 0
    EXPECT_EQ(f.loadingCount(), 0);

    f.loadingStarted();
    f.setLinkUp(false);   // the link went while data was loading
    // A lost link wins over loading: the panel is red even with a count of 1.
    EXPECT_EQ(f.panel1Colour(), red);
    f.loadingReset();     // the link-loss reset: still red, no link
    EXPECT_EQ(f.panel1Colour(), red);
    f.setLinkUp(true);
    // The saved colour returns, not green, which shows the reset dropped the pending count of 1.
    EXPECT_EQ(f.panel1Colour(), saved);
}

TEST_F(MainFormTest, HotKeysAreIgnoredDuringUserLogin)
{
    TForm1 &f = build({});
    Counter queries(&f, &TForm1::queryWindowRequested);
    Counter events(&f, &TForm1::eventWindowRequested);
    Counter history(&f, &TForm1::historyWindowRequested);
    Counter tables(&f, &TForm1::tableSelectionRequested);
    Counter schemas(&context.schema.schemas, &SchemaList::selectionRequested);
    f.setLinkUp(true);

    // Before the first login (and after a lost connection) the login state is user login.
    ASSERT_TRUE(context.session.userLoginMode);
    // F4 to F8 each map to a window request (see MapsFunctionKeys), yet none fires in user-login
    // mode.
    for (int key = 4; key <= 8; ++key)
        f.hotKeyPressed(key);
    EXPECT_EQ(queries.count() + events.count() + history.count() + tables.count() + schemas.count(), 0);

    context.session.userLoginMode = false;
    // Keys 3 and 9 map to nothing, so each of the five counters rises by exactly one.
    for (int key = 3; key <= 9; ++key)
        f.hotKeyPressed(key);
    EXPECT_EQ(queries.count(), 1);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(tables.count(), 1);
    EXPECT_EQ(schemas.count(), 1);

    context.session.userLoginMode = true;
    // Back in user-login mode F5 is blocked again, and the event count stays at 1.
    f.hotKeyPressed(5);
    EXPECT_EQ(events.count(), 1);
}

TEST(HotKeyAction, MapsFunctionKeys)
{
    EXPECT_EQ(hotKeyAction(4, false), HotKeyAction::Queries);
    EXPECT_EQ(hotKeyAction(5, false), HotKeyAction::Events);
    EXPECT_EQ(hotKeyAction(6, false), HotKeyAction::History);
    EXPECT_EQ(hotKeyAction(7, false), HotKeyAction::Tables);
    EXPECT_EQ(hotKeyAction(8, false), HotKeyAction::Schemas);
    EXPECT_EQ(hotKeyAction(9, false), HotKeyAction::None);
    // With the second argument true, a key that would give Events gives None.
    EXPECT_EQ(hotKeyAction(5, true), HotKeyAction::None);
}

TEST_F(MainFormTest, EventButtonOnlyWhileConnected)
{
    TForm1 &f = build();
    Counter events(&f, &TForm1::eventWindowRequested);
    // Right after build() the link is down, so the click emits nothing.
    f.eventButton->click();
    EXPECT_EQ(events.count(), 0);
    f.setLinkUp(true);
    f.eventButton->click();
    EXPECT_EQ(events.count(), 1);
}

TEST_F(MainFormTest, WindowModeFromSwitches)
{
    {
        // No switches: frameless and maximized, not on top, not full screen.
        TForm1 &f = build({});
        EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(f.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
        EXPECT_FALSE(f.fullScreenMode);
    }
    {
        // -f: full screen and on top.
        TForm1 &f = build({"-f"});
        EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(f.windowState() & Qt::WindowFullScreen);
        EXPECT_TRUE(f.fullScreenMode);
    }
    {
        // -w gives a framed window. -x and -y set its position once it is shown.
        TForm1 &f = build({"-w", "-f", "-x100", "-y50"});
        EXPECT_FALSE(f.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(f.fullScreenMode);
        f.show();
        EXPECT_EQ(f.pos(), QPoint(100, 50));
    }
    {
        // A non-numeric -x leaves the position as it was, so the valid -y50 is not applied either.
        TForm1 &f = build({"-w", "-xabc", "-y50"});
        const QPoint before = f.pos();
        f.show();
        EXPECT_EQ(f.pos(), before);
    }
}

TEST_F(MainFormTest, MenuPanelTogglesAndMimicBoard)
{
    // Keeps each message the form sends instead of passing it on.
    struct Recorder : PackageSender
    {
        QList<QByteArray> sent;
        void sendPackage(const QByteArray &message) override { sent.append(message); }
    } sender;
    TForm1 &f = build();
    // Set after build(). The form sends through context.sender.
    context.sender = &sender;
    f.show();
    EXPECT_FALSE(f.menuOpen());
    f.Button2->click();
    EXPECT_TRUE(f.menuOpen());
    EXPECT_EQ(f.Button2->text(), QStringLiteral("T4"));
    // The mimic-board button stays hidden in the open menu until it is allowed.
    EXPECT_FALSE(f.mboardButton->isVisible());
    f.setMimicBoardAllowed(true);
    EXPECT_TRUE(f.mboardButton->isVisible());
    // The click closes the menu, gives Button2 back its T150 caption, sends one "S4" and shows
    // T148 until the server answers.
    f.mboardButton->click();
    EXPECT_FALSE(f.menuOpen());
    EXPECT_EQ(f.Button2->text(), QStringLiteral("T150"));
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0], QByteArray("S4"));
    EXPECT_EQ(f.mboardButton->text(), QStringLiteral("T148"));
    // The server's answer comes through the dispatcher: only 'S','5' changes the caption.
    context.dispatcher.dispatchMessage("S6", 2);
    context.dispatcher.dispatchMessage("S", 1);
    EXPECT_EQ(f.mboardButton->text(), QStringLiteral("T148"));
    context.dispatcher.dispatchMessage("S5", 2);
    EXPECT_EQ(f.mboardButton->text(), QStringLiteral("T147"));
    // Cleared before the local Recorder goes out of scope, because the form lives on until
    // TearDown.
    context.sender = nullptr;
}

TEST_F(MainFormTest, ScreenCaptureSavesABitmapAndReturnsToTheWorkingDirectory)
{
    TForm1 &f = build();
    f.resize(800, 600);
    f.show();
    // Button1 captures the player area into captureBitmap, at the player area's size.
    f.Button1->click();
    ASSERT_FALSE(f.captureBitmap.isNull());
    EXPECT_EQ(f.captureBitmap.size(), f.playerArea->size());
    QTemporaryDir elsewhere;
    // The name is a fixed prefix, the time as twelve digits (two each for year, month, day, hour,
    // minute and second) and ".bmp".
    const QString file = elsewhere.filePath(screenCaptureFileName(QDateTime(QDate(2024, 3, 7), QTime(21, 5, 9))));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/Korvel_240307210509.bmp")));
    // Moving away first lets the check below show that saveCapture changes the current directory
    // back to the form's working directory.
    QDir::setCurrent(elsewhere.path());
    ASSERT_TRUE(f.saveCapture(file));
    EXPECT_EQ(QImage(file).size(), f.captureBitmap.size());
    // workingDirectory ends with a slash and currentPath() does not, hence the added "/".
    EXPECT_EQ(QDir::currentPath() + "/", f.workingDirectory);
}

TEST_F(MainFormTest, ScreenCapturePrintsInLandscape)
{
    TForm1 &f = build();
    f.resize(800, 600);
    f.show();
    f.Button1->click();
    ASSERT_FALSE(f.captureBitmap.isNull());
    // A capture also opens the screen-print dialog, with its Excel button hidden.
    EXPECT_TRUE(f.screenPrint->isVisible());
    EXPECT_FALSE(f.screenPrint->saveToExcelButton->isVisibleTo(f.screenPrint));
    f.screenPrint->hide();

    // PDF output lets printCapture run without a real printer. printCapture turns the page to
    // landscape.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("capture.pdf"));
    printer.setOutputFileName(pdf);
    f.printCapture(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
}

// The scale is printer text size over screen text size, 40 / 10 = 4. In the second case 100 x 500
// would grow to 400 x 2000, too high for 1000, so it becomes 1000 / 500 = 2.
TEST(ScreenCapture, ScaleFitsThePage)
{
    // Printer text four times the screen's: the image grows four times when it fits.
    EXPECT_DOUBLE_EQ(captureScale(40, 10, QSize(100, 50), QSize(1000, 1000)), 4.0);
    // Too high for the page: the page height decides; then the width if still too wide.
    EXPECT_DOUBLE_EQ(captureScale(40, 10, QSize(100, 500), QSize(1000, 1000)), 2.0);
    // 1000 x 100 grows to 4000 x 400, which fits the page height but not its 500 width, so the
    // scale is 500 / 1000 = 0.5.
    EXPECT_DOUBLE_EQ(captureScale(40, 10, QSize(1000, 100), QSize(500, 1000)), 0.5);
    // A screen text size of 0 gives the scale 1.0.
    EXPECT_DOUBLE_EQ(captureScale(40, 0, QSize(100, 50), QSize(1000, 1000)), 1.0);
}

TEST(MultiDisplay, CentresOnTheMouseHalf)
{
    const QSize work(3840, 1040);
    const QSize dialog(400, 300);
    // The mouse at x 100 is in the left half of 3840, which is 1920 wide: (1920 - 400) / 2 = 760
    // across and (1040 - 300) / 2 = 370 down.
    EXPECT_EQ(multiDisplayPosition(work, dialog, 100), QPoint(760, 370));
    EXPECT_EQ(multiDisplayPosition(work, dialog, 1920), QPoint(760, 370));   // not greater than half
    // Past 1920 the dialog centres in the right half: 1920 + 760 = 2680.
    EXPECT_EQ(multiDisplayPosition(work, dialog, 1921), QPoint(2680, 370));
    // The dialog is wider than the 300 half and higher than the work area. Both offsets would be
    // negative and become 0.
    EXPECT_EQ(multiDisplayPosition(QSize(600, 200), dialog, 0), QPoint(0, 0));   // at least 0
}

TEST(PlayerColour, HashAndUpperCaseHex)
{
    // Each component is two upper-case hex digits, zero-padded, so 0x0a becomes "0A".
    EXPECT_EQ(playerColourText(0xf0, 0x0a, 0xbc), QStringLiteral("#F00ABC"));
}

} // namespace
