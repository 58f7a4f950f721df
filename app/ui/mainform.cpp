/*
 * The main window: the schematic player area above a fixed bottom panel of buttons and the quick
 * event list, plus a pop-up menu panel that is placed by hand. The constructor runs a set order:
 * controls, the standalone package, configuration, server link, player and schema host, window
 * placement, panel colouring, screen print and hot keys. Most buttons go through request, which
 * emits a signal only when something listens. Panel1's colour follows LinkPanelState. formClose
 * runs once, from the close or the destructor, to log out, unload and undo the kiosk settings; the
 * destructor then removes the player before the package.
 */
#include "app/ui/mainform.h"

#include "app/ui/LinkLossBanner.h"
#include "app/platform/UserState.h"

#include "app/AudioUnit.h"
#include "app/ClientContext.h"
#include "app/Startup.h"
#include "app/standalone.h"
#include "app/platform/DriveMapping.h"
#include "app/platform/GlobalHotKeys.h"
#include "app/platform/KioskMode.h"
#include "app/ui/LogInFormUnit.h"
#include "app/ui/MultiDisplay.h"
#include "app/ui/ScreenPrint.h"
#include "output/ui/ListPrintout.h"
#include "link/FieldCodec.h"
#include "link/OperatorSession.h"
#include "link/PackageSender.h"
#include "link/ServerLink.h"
#include "schema/MoviePlayer.h"
#include "schema/ContextSchemaHost.h"
#include "schema/MoviePlayerFactory.h"
#include "schema/SchemaHost.h"
#include "schema/ui/DesktopServices.h"
#include "schema/ui/WebMoviePlayer.h"
#include "tables/ui/TableWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMetaMethod>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// Windows colour values are 0x00BBGGRR.
QColor colourRef(quint32 bgr)
{
    // Example: 0x008000 splits into red 0x00, green 0x80 and blue 0x00, giving QColor(0,128,0).
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

const QColor kLinkDownColour = colourRef(0x0000FF);     // red
const QColor kLoadingColour = colourRef(0x008000);      // green
constexpr int kPanelHeight = 120;
constexpr int kSmallerPanelHeight = 99;
// Fixed row width for the quick event strip, wider than the list, so the strip scrolls sideways.
constexpr int kQuickEventExtent = 750;

// Rows of the quick event strip: the height from the font, the width of the event
// window's columns (the strip scrolls sideways).
class QuickEventDelegate : public QStyledItemDelegate
{
public:
    QuickEventDelegate(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    void setHeight(int height) { m_height = height; }
    // Every row gets the same 750 x m_height size whatever the index; with uniform item sizes, the
    // list measures one row for all.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(kQuickEventExtent, m_height);
    }

private:
    int m_height;
};

QPushButton *makeButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // NoFocus: clicking a panel button does not take keyboard focus from the schematic.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumHeight(22);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return b;
}

// A coloured frame 2 pixels wider than its button on every side, without bevel.
QFrame *framed(QWidget *parent, const char *name, quint32 colour, QPushButton *button)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, colourRef(colour));
    frame->setPalette(pal);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    // The button moves into the frame, and the 2-pixel margins leave the frame's colour showing
    // around it as a border.
    button->setParent(frame);
    layout->addWidget(button);
    return frame;
}

void logLine(ClientContext &context, int level, const QString &line)
{
    context.log.log(level, line);
}

} // namespace

TForm1::TForm1(ClientContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Korvel"));
    buildControls();
    // The table windows: selection (Tables button, F7), numeric table and editor.
    auto *tableWindows = new TableWindows(m_context, this);
    connect(this, &TForm1::tableSelectionRequested, tableWindows, &TableWindows::showSelection);

    // The standalone package first: with it, everything below runs from its folder.
    m_package = std::make_unique<StandalonePackage>(m_options.packageRoot);
    // create runs before readConfiguration, so the configuration is read from the package's folder
    // when there is one.
    m_package->create();

    // The automatic-login user defaults to "PINuser" (configuration); the
    // uncaught-exception handler belongs to the application object.
    workingDirectory = QDir::currentPath();
    // A trailing slash lets file names be appended directly, for example "/opt/app" becomes
    // "/opt/app/".
    if (!workingDirectory.endsWith(QLatin1Char('/')))
        workingDirectory.append(QLatin1Char('/'));
    readConfiguration();
    for (const QString &line : m_package->report())
        logLine(m_context, 1, line);
    // The package's folder goes at the end; the run's log is kept per user.
    if (m_options.interactive && m_package->enabled() && m_package->cleanupOnClose()) {
        const QString state = userStateFolder();
        if (!state.isEmpty())
            m_package->keepLogOnCleanup(m_context.log.path(), state + QStringLiteral("/runs"));
    }

    // The link logs the protocol version values and sets up the transport
    // (keep-alive, receive state) and the operator session.
    if (m_options.withLink) {
        // Without withLink there is no ServerLink: the login and registration buttons do nothing
        // and formShow starts no connection cycle.
        m_link = new ServerLink(m_context, *this, this);
        connect(m_link, &ServerLink::linkStateChanged, this, &TForm1::setLinkUp);
        connect(m_link, &ServerLink::connectAttemptStarting, this, [this] {
            // Every connection attempt stops the event button's flashing.
            eventButtonFlasher->stop();
            QPalette pal = eventButton->palette();
            pal.setColor(QPalette::ButtonText, Qt::black);
            eventButton->setPalette(pal);
        });
    }
    // 'S': byte 1 '5' confirms the mimic board update.
    m_context.dispatcher.registerHandler('S', [this](MessageReader &reader) {
        // The length pos()+remaining() counts from data(), including bytes already read, so
        // mimicBoardMessage sees the message from its first byte.
        mimicBoardMessage(QByteArray(reader.data(), reader.pos() + reader.remaining()));
    });
    QString playerProblem;
    // A rejected player switch is logged at level 0, and start-up goes on.
    if (!applyPlayerSwitches(m_options.arguments, m_context.config, &playerProblem))
        logLine(m_context, 0, QStringLiteral("CONF: ") + playerProblem);
    const Configuration &config = m_context.config;
    PlayerParts parts;
    // An injected factory takes precedence; otherwise only a WebMoviePlayer supplies a view
    // widget, and other players leave the area empty.
    if (m_options.playerFactory) {
        parts = m_options.playerFactory(m_context, playerArea);
    } else {
        parts.player = createMoviePlayer(config, this, &m_context.log);
        if (auto *web = qobject_cast<WebMoviePlayer *>(parts.player))
            parts.view = web->widget();
    }
    Flash = parts.player;
    playerView = parts.view;
    if (playerView) {
        playerView->setParent(playerArea);
        playerArea->layout()->addWidget(playerView);
    }
    if (config.OnlyFlashView)
        Panel1->hide();
    // The banner is created after the view is added and watches playerArea.
    linkBanner = new LinkLossBanner(m_context.linkNotice, playerArea);
    m_schemaHost = std::make_unique<ContextSchemaHost>(m_context);
    m_schemaHost->onLoadingReset = [this] { loadingReset(); };
    {
        const QColor window = palette().color(QPalette::Window);
        // The schema host receives the window colour in the player's colour text form.
        m_schemaHost->windowColor = playerColourText(window.red(), window.green(), window.blue());
    }
    m_opener = std::make_unique<DesktopServicesOpener>();
    m_saveDialog = std::make_unique<MovieSaveDialog>(this);
    m_context.schema.setDesktopOpener(m_opener.get());
    m_context.schema.setSaveDialog(m_saveDialog.get());
    // Without a player, the schema is not attached, live signals have no player and no start-up
    // movie is set.
    if (Flash) {
        m_context.schema.attach(*Flash, *m_schemaHost);
        m_context.liveSignals.setPlayer(Flash);
        Flash->setMovie(SchemaList::startupMoviePath(config.StartupSWF, workingDirectory, m_context.log));
    }
    // Replaces the fixed height set in buildControls, now that the configuration is known.
    Panel1->setFixedHeight(config.SmallerWorkspace ? kSmallerPanelHeight : kPanelHeight);
    m_switches = evaluateSwitches(m_options.arguments, config.CMDParams);
    if (m_switches.showHelp && m_options.interactive) {
        QString help = commandLineHelpText();
        help.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));   // one line break on screen
        QMessageBox::information(nullptr, commandLineHelpCaption(), help);
    }
    // Borderless runs fit the screen; full screen mode also hides the taskbar, and formClose
    // undoes both.
    if (m_switches.borderlessMaximised()) {
        fullScreenMode = m_switches.fullScreenMode();
        KioskMode::fitToScreen(this, fullScreenMode);
        KioskMode::applyWindowMode(this, true, fullScreenMode);
        if (fullScreenMode) {
            KioskMode::hideTaskbar();
            KioskMode::setScreenSaverRunning(true);
        }
    } else {
        // An ordinary window: where the operator left it, or a usable default (the
        // switches -x, -y and -m still apply when it is shown).
        const QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
        if (scr) {
            // Non-interactive runs ignore any stored geometry; placeWindow then chooses from the
            // available area alone.
            const std::optional<QRect> stored =
                m_options.interactive ? readWindowGeometry(mainWindowGeometryFile(packageFolderGoes())) : std::nullopt;
            const QRect place = placeWindow(stored, scr->availableGeometry());
            resize(place.size());
            move(place.topLeft());
        }
    }
    m_context.schema.levels.resetBridge();
    m_panel.loadingReset();
    connect(&m_context.signalLists, &SignalLists::loadingStarted, this, &TForm1::loadingStarted);
    connect(&m_context.signalLists, &SignalLists::loadingFinished, this, &TForm1::loadingFinished);
    // The colour is saved before the first applyPanelColour, so the Saved case restores Panel1's
    // own colour.
    m_savedPanelColour = Panel1->palette().color(QPalette::Window);
    applyPanelColour();
    logLine(m_context, 0, QStringLiteral("Start"));
    logLine(m_context, 1, QStringLiteral("GLOBALID_NEW"));
    screenPrint = new TScreenPrint(this);
    screenPrint->setTextLookup([this](int index) { return text(index); });
    screenPrint->setActions([this] {
        // askPrinter may change the orientation, so printCapture sets landscape again before
        // painting.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageOrientation(QPageLayout::Landscape);
        if (askPrinter(printer, this))
            printCapture(printer);
    },
                            [this] {
                                // Never the package's folder, which goes at the end.
                                const QString name = QDir(documentsFolder()).filePath(
                                    screenCaptureFileName(QDateTime::currentDateTime()));
                                const QString path = QFileDialog::getSaveFileName(
                                    this, text(97), name, QStringLiteral("Bitmap (*.bmp)"));
                                // An empty path means the dialog was cancelled; only a failed save
                                // is logged.
                                if (!path.isEmpty() && !saveCapture(path))
                                    logLine(m_context, 0, QStringLiteral("Screen capture not saved: ") + path);
                            });
    m_hotKeys = new GlobalHotKeys(this);
    connect(m_hotKeys, &GlobalHotKeys::activated, this, &TForm1::hotKeyPressed);
    // The hot key object always exists, but keys are registered only without the noHotKeys switch;
    // the numbers come back to hotKeyPressed, which logs them as F<n>.
    if (!m_switches.noHotKeys)
        m_hotKeys->registerKeys({4, 5, 6, 7, 8});

    // These captions come from the built-in texts; formShow applies them again after loading the
    // translation.
    applyCaptions();
}

TForm1::~TForm1()
{
    // FormDestroy.
    if (!m_closed)
        formClose();
    // The capture is released before the rest is taken down.
    captureBitmap = QPixmap();
    // An empty handler replaces the one capturing this, so the dispatcher no longer calls into a
    // destroyed form.
    m_context.dispatcher.registerHandler('S', {});
    delete m_hotKeys;
    m_hotKeys = nullptr;
    // The player goes before the package folder does: it may hold files there.
    const QPointer<QWidget> view = playerView;   // the player may take its widget along
    // Live signals drop the player before it is deleted, so they hold no stale pointer.
    m_context.liveSignals.setPlayer(nullptr);
    delete Flash;
    Flash = nullptr;
    // If deleting Flash already took the view, the QPointer is null and this delete does nothing.
    delete view.data();
    playerView = nullptr;
    // The package goes last, after every user of its folder.
    m_package.reset();
}

void TForm1::readConfiguration()
{
    // The schema location (drive of a one-letter PathToSchemas) is settled between the
    // configuration lines of the log, before the first connection: the socket's
    // address is still its initial value then.
    const auto setUpSchemas = [this] {
        // The mapper is created once, on whichever of the two calls comes first.
        if (!m_driveMapper) {
            m_driveMapper = std::make_unique<PlatformDriveMapper>(m_context.config.DriveMountRoot);
            m_context.schema.setDriveMapper(m_driveMapper.get());
        }
        m_context.schema.configure();
    };
    // The callback runs during loading; setUpSchemas runs again afterwards, so configure is called
    // a second time with the complete configuration.
    loadStartupConfiguration(m_context, m_options.arguments, workingDirectory, [this, setUpSchemas] {
        setUpSchemas();
        m_context.schema.schemas.prepareSchemaLocation(QStringLiteral("127.0.0.1"));
    });
    setUpSchemas();
    // The log names its file relative to the start-up folder; fixed once so that it
    // does not follow later changes of the current directory (the save dialogs', the
    // package clean-up's).
    m_context.log.setPath(QDir(workingDirectory).absoluteFilePath(m_context.log.path()));
}

QString TForm1::text(int index) const
{
    // An injected text function replaces the context's text table everywhere in the form.
    if (m_options.text)
        return m_options.text(index);
    return m_context.texts.text(index);
}

void TForm1::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    playerArea = new QWidget(this);
    playerArea->setObjectName(QStringLiteral("playerArea"));
    playerArea->setAutoFillBackground(true);
    playerArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *playerLayout = new QVBoxLayout(playerArea);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1: the player area takes all spare height, while Panel1 keeps its fixed height.
    root->addWidget(playerArea, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    Panel1->setFixedHeight(kPanelHeight);
    root->addWidget(Panel1);

    auto *grid = new QGridLayout(Panel1);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);

    alarmButton = makeButton(Panel1, "alarmButton");
    eventButton = makeButton(Panel1, "eventButton");
    historyButton = makeButton(Panel1, "historyButton");
    // framed reparents each button, so the grid receives the frames, not the buttons.
    borderPanel1 = framed(Panel1, "borderPanel1", 0x00ADCD, alarmButton);
    BorderPanel2 = framed(Panel1, "BorderPanel2", 0x000077, eventButton);
    BorderPanel3 = framed(Panel1, "BorderPanel3", 0x770000, historyButton);
    kvitButton = makeButton(Panel1, "kvitButton");
    soundOffButton = makeButton(Panel1, "soundOffButton");
    queryButton = makeButton(Panel1, "queryButton");
    tableButton = makeButton(Panel1, "tableButton");
    schemaButton = makeButton(Panel1, "schemaButton");
    ButtonLogInOut = makeButton(Panel1, "ButtonLogInOut");
    Button2 = makeButton(Panel1, "Button2");

    ListBox1 = new QListView(Panel1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The delegate starts from the item height this early value gives; formShow sets the real
    // height from the font.
    ListBox1->setItemDelegate(new QuickEventDelegate(m_quickEventItemHeight, ListBox1));
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    grid->addWidget(borderPanel1, 0, 0);
    grid->addWidget(BorderPanel2, 1, 0);
    grid->addWidget(BorderPanel3, 2, 0);
    grid->addWidget(kvitButton, 0, 1);
    grid->addWidget(soundOffButton, 1, 1, 2, 1);
    // The list spans all three rows and is the only stretching column; the others keep at least
    // 110 pixels.
    grid->addWidget(ListBox1, 0, 2, 3, 1);
    grid->addWidget(queryButton, 0, 3);
    grid->addWidget(tableButton, 1, 3);
    grid->addWidget(schemaButton, 2, 3);
    grid->addWidget(ButtonLogInOut, 0, 4, 2, 1);
    grid->addWidget(Button2, 2, 4);
    grid->setColumnStretch(2, 1);
    for (int c : {0, 1, 3, 4})
        grid->setColumnMinimumWidth(c, 110);

    menuPanel = new QFrame(this);
    menuPanel->setObjectName(QStringLiteral("menuPanel"));
    menuPanel->setFrameShape(QFrame::StyledPanel);
    menuPanel->setAutoFillBackground(true);
    auto *menuLayout = new QVBoxLayout(menuPanel);
    menuLayout->setContentsMargins(4, 4, 4, 4);
    regButton = makeButton(menuPanel, "regButton");
    sysLogButton = makeButton(menuPanel, "sysLogButton");
    mboardButton = makeButton(menuPanel, "mboardButton");
    Button1 = makeButton(menuPanel, "Button1");
    packetButton = makeButton(menuPanel, "packetButton");
    debugButton = makeButton(menuPanel, "debugButton");
    for (QPushButton *b : {regButton, sysLogButton, mboardButton, Button1, packetButton, debugButton}) {
        b->setMinimumHeight(28);
        menuLayout->addWidget(b);
    }
    // menuPanel is a child of the form but not in its layout: it is hidden until setMenuOpen
    // places and shows it. mboardButton shows only after setMimicBoardAllowed(true).
    mboardButton->hide();
    menuPanel->hide();

    connect(alarmButton, &QPushButton::clicked, this, [this] { request(&TForm1::alarmWindowRequested, "alarmButton"); });
    connect(eventButton, &QPushButton::clicked, this, [this] {
        // While the link is down, the event button does nothing.
        if (m_panel.linkUp())
            request(&TForm1::eventWindowRequested, "eventButton");
    });
    connect(historyButton, &QPushButton::clicked, this,
            [this] { request(&TForm1::historyWindowRequested, "historyButton"); });
    connect(kvitButton, &QPushButton::clicked, this, [this] { request(&TForm1::acknowledgeRequested, "kvitButton"); });
    connect(queryButton, &QPushButton::clicked, this, [this] { request(&TForm1::queryWindowRequested, "queryButton"); });
    connect(tableButton, &QPushButton::clicked, this,
            [this] { request(&TForm1::tableSelectionRequested, "tableButton"); });
    connect(schemaButton, &QPushButton::clicked, this, [this] { m_context.schema.schemas.showSchemaSelection(); });
    // pressed instead of clicked: sound stops on mouse-down.
    connect(soundOffButton, &QPushButton::pressed, this, &TForm1::soundOffPressed);
    connect(Button2, &QPushButton::clicked, this, [this] { setMenuOpen(!menuOpen()); });
    connect(ButtonLogInOut, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->session().loginLogoutButtonClick();
    });
    connect(regButton, &QPushButton::clicked, this, [this] {
        if (m_link)
            m_link->session().registrationButtonClick();
        // The menu closes even when there is no link.
        setMenuOpen(false);
    });
    connect(sysLogButton, &QPushButton::clicked, this, [this] {
        request(&TForm1::serverLogRequested, "sysLogButton");
        setMenuOpen(false);
    });
    connect(packetButton, &QPushButton::clicked, this, [this] {
        request(&TForm1::packetWindowRequested, "packetButton");
        setMenuOpen(false);
    });
    connect(debugButton, &QPushButton::clicked, this, [this] {
        request(&TForm1::debugWindowRequested, "debugButton");
        setMenuOpen(false);
    });
    connect(mboardButton, &QPushButton::clicked, this, &TForm1::mboardButtonClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::screenCaptureClick);

    analogtrendTimer = new QTimer(this);
    analogtrendTimer->setObjectName(QStringLiteral("analogtrendTimer"));
    // This interval timer is started here but given no action in this code.
    analogtrendTimer->setInterval(5000);
    analogtrendTimer->start();
    eventButtonFlasher = new QTimer(this);
    eventButtonFlasher->setObjectName(QStringLiteral("eventButtonFlasher"));
    eventButtonFlasher->setInterval(500);
    QuickEventUpdateTimer = new QTimer(this);
    QuickEventUpdateTimer->setObjectName(QStringLiteral("QuickEventUpdateTimer"));
    QuickEventUpdateTimer->setInterval(1000);
    QuickEventUpdateTimer->setSingleShot(true);
    EventCaptionUpdateTimer = new QTimer(this);
    EventCaptionUpdateTimer->setObjectName(QStringLiteral("EventCaptionUpdateTimer"));
    EventCaptionUpdateTimer->setInterval(1000);
    EventCaptionUpdateTimer->setSingleShot(true);
    stressDebug = new QTimer(this);   // kept for the form's layout; it has no action
    stressDebug->setObjectName(QStringLiteral("stressDebug"));
    stressDebug->setInterval(30000);
}

void TForm1::applyCaptions()
{
    alarmButton->setText(text(188));
    // The event button's caption goes through setEventCount so the count stays in it.
    setEventCount(m_eventCount);
    historyButton->setText(text(58));
    kvitButton->setText(text(61));
    queryButton->setText(text(103));
    tableButton->setText(text(114));
    schemaButton->setText(text(105));
    soundOffButton->setText(text(155));
    // Text 4 while the menu is open, 150 while it is closed.
    Button2->setText(menuOpen() ? text(4) : text(150));
    ButtonLogInOut->setText(text(m_loggedIn ? 57 : 56));
    regButton->setText(text(50));
    sysLogButton->setText(text(25));
    mboardButton->setText(text(146));
    Button1->setText(text(96));
    // The diagnostics windows are for site engineers: their texts are not translated.
    packetButton->setText(QStringLiteral("Packets"));
    debugButton->setText(QStringLiteral("Debug log"));
}

void TForm1::setEventCount(int count)
{
    m_eventCount = count;
    // Example: a count of 3 gives text(59) + " (3)".
    eventButton->setText(text(59) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
}

void TForm1::setMimicBoardAllowed(bool allowed)
{
    mboardButton->setVisible(allowed);
    // Showing or hiding mboardButton changes the menu's height, so an open menu is placed again.
    if (menuOpen())
        placeMenuPanel();
}

void TForm1::mimicBoardMessage(const QByteArray &message)
{
    // Messages shorter than 2 bytes, or with another second byte, leave the caption as it is.
    if (message.size() >= 2 && message.at(1) == '5')
        mboardButton->setText(text(147));
}

void TForm1::mboardButtonClick()
{
    // Sends the two bytes "S4"; the button shows text 148 until an 'S' message with '5' switches
    // it to 147.
    m_context.sendPackage(QByteArray("S4", 2));
    mboardButton->setText(text(148));
    setMenuOpen(false);
}

void TForm1::request(void (TForm1::*signal)(), const char *what)
{
    const QMetaMethod method = QMetaMethod::fromSignal(signal);
    // With no listener, the press only leaves a level-2 log line, so a button whose window
    // subsystem is absent is harmless.
    if (!isSignalConnected(method)) {
        logLine(m_context, 2, QLatin1String(what) + QStringLiteral(": window not available"));
        return;
    }
    (this->*signal)();
}

void TForm1::soundOffPressed()
{
    // The modifier state is read at the moment of the press: Ctrl mutes all sounds, otherwise only
    // the alarm stops.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
        m_context.audio.muteAll();
    else
        m_context.audio.stopAlarm();
}

bool TForm1::menuOpen() const
{
    // false until menuPanel exists.
    return menuPanel && menuPanel->isVisible();
}

void TForm1::setMenuOpen(bool open)
{
    if (open) {
        placeMenuPanel();
        menuPanel->show();
        menuPanel->raise();
    } else {
        menuPanel->hide();
    }
    Button2->setText(open ? text(4) : text(150));
}

void TForm1::placeMenuPanel()
{
    menuPanel->adjustSize();
    const QSize size = menuPanel->sizeHint().expandedTo(QSize(Button2->width(), 0));
    // The menu sits just above Panel1, with its right edge at Button2's right edge; with Panel1
    // hidden, it goes to the window's bottom-right corner. Example: Panel1 at y 600, Button2
    // ending at x 1000 and a 130x200 menu give (870,400). Both coordinates are clamped at 0.
    const int bottom = Panel1->isVisible() ? Panel1->y() : height();
    const int right = Panel1->isVisible() ? Button2->mapTo(this, QPoint(Button2->width(), 0)).x() : width();
    menuPanel->setGeometry(std::max(0, right - size.width()), std::max(0, bottom - size.height()), size.width(),
                           size.height());
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps an open menu anchored to the panel when the window's size changes.
    if (menuOpen())
        placeMenuPanel();
}

void TForm1::loadingStarted()
{
    m_panel.loadingStarted();
    applyPanelColour();
}

void TForm1::loadingFinished()
{
    // "loadingcount = 0" is logged only when m_panel.loadingFinished returns true.
    if (m_panel.loadingFinished())
        logLine(m_context, 2, QStringLiteral("loadingcount = 0"));
    applyPanelColour();
}

void TForm1::loadingReset()
{
    m_panel.loadingReset();
    applyPanelColour();
}

void TForm1::setLinkUp(bool up)
{
    m_panel.setLinkUp(up);
    applyPanelColour();
}

QColor TForm1::panel1Colour() const
{
    return Panel1->palette().color(QPalette::Window);
}

void TForm1::applyPanelColour()
{
    QColor colour = m_savedPanelColour;
    switch (m_panel.colour()) {
    case LinkPanelState::Colour::Red: colour = kLinkDownColour; break;
    case LinkPanelState::Colour::Green: colour = kLoadingColour; break;
    case LinkPanelState::Colour::Saved: break;
    }
    // m_savedPanelColour is invalid until the constructor saves it, so a Saved colour before then
    // changes nothing.
    if (!colour.isValid())
        return;
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, colour);
    Panel1->setPalette(pal);
}

void TForm1::hotKeyPressed(int functionKey)
{
    const HotKeyAction action = hotKeyAction(functionKey, m_context.session.userLoginMode);
    // The level check comes first, so the text is built only when level 2 is logged.
    if (m_context.log.enabled(2))
        logLine(m_context, 2, QStringLiteral("Hot key F%1%2")
                                  .arg(functionKey)
                                  .arg(action == HotKeyAction::None ? QStringLiteral(" ignored") : QString()));
    switch (action) {
    // click() takes the same path as a mouse click, including request's listener check and the
    // event button's link check.
    case HotKeyAction::Queries: queryButton->click(); break;
    case HotKeyAction::Events: eventButton->click(); break;
    case HotKeyAction::History: historyButton->click(); break;
    case HotKeyAction::Tables: tableButton->click(); break;
    case HotKeyAction::Schemas: schemaButton->click(); break;
    case HotKeyAction::None: break;
    }
}

void TForm1::applyPosition()
{
    // The -y value applies only together with -x; without a left position, top is ignored.
    if (m_switches.left) {
        QPoint p = pos();
        p.setX(*m_switches.left);
        if (m_switches.top)
            p.setY(*m_switches.top);
        move(p);
    }
    if (m_switches.maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows the window system makes spontaneously, such as a restore, do not run formShow again.
    if (!event->spontaneous())
        formShow();
}

void TForm1::formShow()
{
    // The border panels carry their colours and 2-pixel margins from creation.
    applyPosition();
    const QColor window = palette().color(QPalette::Window);
    QPalette areaPalette = playerArea->palette();
    areaPalette.setColor(QPalette::Window, window);
    playerArea->setPalette(areaPalette);
    // The player's background follows the window colour, so the schematic edges blend in.
    if (Flash)
        Flash->setBGColor(playerColourText(window.red(), window.green(), window.blue()));
    QFont font = ListBox1->font();
    // A FontSize of 0 or less falls back to 9 points.
    font.setPointSize(m_context.config.FontSize > 0 ? m_context.config.FontSize : 9);
    ListBox1->setFont(font);
    const QFontMetrics metrics(font);
    // Example: a bounding height of 15 gives lround(15.75)+1 = 17, and a font height of 16 gives
    // lround(16.8)+1 = 18, so rows are 18 high.
    m_quickEventItemHeight = int(std::lround(metrics.boundingRect(QStringLiteral("J_")).height() * 1.05)) + 1;
    m_quickEventItemHeight = std::max(m_quickEventItemHeight, int(std::lround(metrics.height() * 1.05)) + 1);
    if (auto *delegate = dynamic_cast<QuickEventDelegate *>(ListBox1->itemDelegate()))
        delegate->setHeight(m_quickEventItemHeight);
    // Translated captions: the built-in texts, the translation file, the captions again.
    const bool first = firstShow;
    // Only the first show loads the translation, with captions applied before and after it.
    if (first) {
        applyCaptions();
        const Configuration &config = m_context.config;
        m_context.texts.loadTranslation(config.LanguageFile, m_context.log, m_switches.numberedTexts,
                                        m_switches.lineNumberedTexts);
        applyCaptions();
    }
    // The event window's layout follows with the subsystems that listen.
    firstShow = false;
    emit shown(first);
    // The connection cycle: the first attempt one interval from now.
    if (m_link)
        m_link->start();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!m_closed)
        formClose();
    // The close is always accepted; formClose has already run by now.
    event->accept();
}

bool TForm1::packageFolderGoes() const
{
    return m_package && m_package->enabled() && m_package->cleanupOnClose();
}

void TForm1::formClose()
{
    m_closed = true;
    // Geometry is stored only with the normalWindow switch, in interactive runs and for a window
    // that is neither maximised nor full screen. The file is chosen by whether the package folder
    // goes.
    if (m_switches.normalWindow && m_options.interactive && !isMaximized() && !isFullScreen())
        writeWindowGeometry(mainWindowGeometryFile(packageFolderGoes()), QRect(pos(), size()));
    const auto what = [](const std::exception &e) { return QString::fromLocal8Bit(e.what()); };
    // A logout or shutdown failure is logged with #0078 and unloading still runs; #0080 catches
    // failures in closing or muting.
    try {
        // The secondary windows close; sounds stay silent from here on.
        emit closing();
        m_context.audio.muteQuietly();
        // Log the operator out (a user logout) and close the socket.
        if (m_link) {
            try {
                m_link->session().closingLogout();
                m_link->shutdown();
            } catch (const std::exception &e) {
                logLine(m_context, 0, QStringLiteral("EXCEPT #0078 ") + what(e));
            }
        }
        // The subsystems unload their data.
        try {
            emit unloading();
        } catch (const std::exception &e) {
            logLine(m_context, 0, QStringLiteral("EXCEPT #0079 ") + what(e));
        }
    } catch (const std::exception &e) {
        logLine(m_context, 0, QStringLiteral("EXCEPT #0080 ") + what(e));
    } catch (...) {
        logLine(m_context, 0, QStringLiteral("EXCEPT #0080 unknown error"));
    }
    // With screenPrint gone, a later screenCaptureClick stops after capturing.
    delete screenPrint;
    screenPrint = nullptr;
    // Only full screen mode changed the screen saver and taskbar, so only it restores them.
    if (fullScreenMode) {
        KioskMode::setScreenSaverRunning(false);
        KioskMode::restoreTaskbar();
    }
    emit closed();
}

void TForm1::screenCaptureClick()
{
    setMenuOpen(false);
    // The synchronous repaint clears the just-hidden menu panel before the grab.
    repaint();
    captureBitmap = captureScreen();
    if (!screenPrint)
        return;
    screenPrint->setWindowTitle(text(95));
    screenPrint->infoLabel->setText(text(95));
    screenPrint->show();
    screenPrint->raise();
}

QPixmap TForm1::captureScreen()
{
    QPixmap pixmap;
    QScreen *s = screen();
    // On the offscreen platform, for a hidden window, or when the screen grab fails, the widget's
    // own rendering is used instead.
    if (s && isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QPoint topLeft = playerArea->mapTo(this, QPoint(0, 0));
        pixmap = s->grabWindow(winId(), topLeft.x(), topLeft.y(), playerArea->width(), playerArea->height());
    }
    if (pixmap.isNull())
        pixmap = playerArea->grab();
    return pixmap;
}

void TForm1::printCapture(QPrinter &printer)
{
    // With nothing captured, nothing is printed.
    if (captureBitmap.isNull())
        return;
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer)) {
        logLine(m_context, 0, QStringLiteral("Screen print: the printer could not be opened"));
        return;
    }
    const QFont printFont = font();
    const double printerHeight = QFontMetricsF(printFont, &printer).height();
    const double screenHeight = QFontMetricsF(printFont).height();
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // captureScale derives the scale from the printer's and screen's font heights and from the
    // bitmap and page sizes; the image is drawn from the page's top-left.
    const double scale = captureScale(printerHeight, screenHeight, captureBitmap.size(), page.size());
    const QRectF target(0, 0, captureBitmap.width() * scale, captureBitmap.height() * scale);
    painter.drawPixmap(target, captureBitmap, QRectF(captureBitmap.rect()));
    painter.end();
}

bool TForm1::saveCapture(const QString &path)
{
    const bool ok = captureBitmap.save(path, "BMP");
    // The current directory is reset to the start-up folder, since the save dialog may have
    // changed it.
    QDir::setCurrent(workingDirectory);
    return ok;
}

void TForm1::setLoginForm(TLogInForm *form)
{
    m_loginForm = form;
    // A form set later receives at once the last state the session sent.
    if (m_loginForm)
        m_loginForm->apply(m_loginState);
}

TLogInForm *TForm1::loginForm() const
{
    return m_loginForm.data();
}

void TForm1::updateLoginDialog(const LoginFormState &form)
{
    // The state is kept even with no form, so setLoginForm can apply it later.
    m_loginState = form;
    if (m_loginForm)
        m_loginForm->apply(form);
}

void TForm1::setMainCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TForm1::setMovieDispatcherName(const QString &name)
{
    if (Flash)
        Flash->setVariable(QStringLiteral("_level0.dispname"), name);
}

void TForm1::setLoginButtonState(bool loggedIn)
{
    m_loggedIn = loggedIn;
    // m_loggedIn is kept so applyCaptions chooses the same text after a translation.
    ButtonLogInOut->setText(text(loggedIn ? 57 : 56));
}

void TForm1::openSchemaSelection()
{
    m_context.schema.schemas.showSchemaSelection();
}

void TForm1::setMessageView(MessageView *messages)
{
    m_schemaHost->messages = messages;
}

void TForm1::placeDialog(QWidget *dialog) const
{
    placeCentredDialog(dialog, m_context.config.MultiDisplay);
}
