#pragma once

#include "app/CommandLine.h"
#include "app/MainWindowModel.h"
#include "link/SessionView.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AudioUnit;
class ClientContext;
class ContextSchemaHost;
class DesktopServicesOpener;
class LinkLossBanner;
class MovieSaveDialog;
class MessageView;
class PlatformDriveMapper;
class GlobalHotKeys;
class MoviePlayer;
class PackageSender;
class QFrame;
class QListView;
class QPrinter;
class QPushButton;
class QTimer;
class ServerLink;
class StandalonePackage;
class TLogInForm;
class TScreenPrint;

// The main window: the movie player above the bottom button bar `Panel1`, whose colour
// shows the link state (red without a link, green while signal data loads). It owns
// the standalone package handler, the server link (and with it the operator session),
// the screen capture and the global hot keys, and evaluates the command line. Out of
// the box it is borderless and maximised.
//
// For the operator session it is the SessionView: it shows the login dialog, sets its
// caption and the movie's _level0.dispname, and the login and mimic board buttons.
//
// Subsystems reach it through its public members (named as the operators' manuals
// name the controls) and the request signals below: a button whose window belongs to
// another subsystem emits its request; while nothing is connected the click is only
// logged at the debug level.
class TForm1 : public QWidget, public SessionView
{
    Q_OBJECT
public:
    struct PlayerParts
    {
        MoviePlayer *player = nullptr;   // owned by the window (give it the window as parent)
        QWidget *view = nullptr;         // the player's widget, null for a headless player
    };
    // Creates the movie player once the configuration is known.
    using PlayerFactory = std::function<PlayerParts(ClientContext &, QWidget *parent)>;
    // The text table: text(index) for 0 to 232.
    using TextLookup = std::function<QString(int)>;

    struct Options
    {
        QStringList arguments;                       // command line without the program name
        QString packageRoot = QStringLiteral(":/SA");
        PlayerFactory playerFactory;
        TextLookup text;
        bool interactive = true;                     // may show the help box (false in tests)
        bool withLink = true;                        // create the server link
    };

    TForm1(ClientContext &context, Options options, QWidget *parent = nullptr);
    ~TForm1() override;   // FormDestroy

    // Signal data requests around the link (Panel1 green while any is outstanding).
    void loadingStarted();
    void loadingFinished();
    void loadingReset();
    int loadingCount() const { return m_panel.loadingCount(); }

    // The link state: connected shows the saved panel colour, otherwise red.
    void setLinkUp(bool up);
    QColor panel1Colour() const;
    QColor savedPanelColour() const { return m_savedPanelColour; }

    // A hot key (4 to 8 for F4 to F8), from the platform layer or a test. Nothing
    // happens while the login state is user login.
    void hotKeyPressed(int functionKey);

    // The server link (socket, connection cycle, operator session); null only when the
    // window was built without one (Options::withLink false).
    ServerLink *link() const { return m_link; }
    // The message windows, created after the main window (schema messages go there).
    void setMessageView(MessageView *messages);
    // The login dialog, created after the main window; the window keeps it up to date.
    void setLoginForm(TLogInForm *form);
    TLogInForm *loginForm() const;

    // SessionView
    void updateLoginDialog(const LoginFormState &form) override;
    void setMainCaption(const QString &caption) override;
    void setMovieDispatcherName(const QString &name) override;
    void setLoginButtonState(bool loggedIn) override;
    void setMimicBoardButtonVisible(bool visible) override { setMimicBoardAllowed(visible); }
    void openSchemaSelection() override;

    // The event button's caption: text 59 followed by " (" count ")".
    void setEventCount(int count);
    // The mimic board button is shown when the operator settings allow it.
    void setMimicBoardAllowed(bool allowed);
    // Message 'S' from the server: byte 1 '5' confirms the mimic board update.
    void mimicBoardMessage(const QByteArray &message);

    // Screen capture (Button1): the movie area into captureBitmap.
    QPixmap captureScreen();
    // Draws captureBitmap on a landscape page, scaled as the screen shows it.
    void printCapture(QPrinter &printer);
    bool saveCapture(const QString &path);

    // Sets the captions from the text table (again after a translation is loaded).
    void applyCaptions();
    // The position of a dialog that should appear centred (MultiDisplay aware).
    void placeDialog(QWidget *dialog) const;

    const CommandLineSwitches &switches() const { return m_switches; }
    StandalonePackage *package() const { return m_package.get(); }
    GlobalHotKeys *hotKeys() const { return m_hotKeys; }
    int quickEventItemHeight() const { return m_quickEventItemHeight; }
    bool menuOpen() const;

    // Members used by the other subsystems (names of the form's controls).
    MoviePlayer *Flash = nullptr;
    QWidget *playerArea = nullptr;
    QWidget *playerView = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *alarmButton = nullptr;
    QPushButton *eventButton = nullptr;
    QPushButton *historyButton = nullptr;
    QPushButton *kvitButton = nullptr;
    QPushButton *queryButton = nullptr;
    QPushButton *tableButton = nullptr;
    QPushButton *schemaButton = nullptr;
    QPushButton *soundOffButton = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *ButtonLogInOut = nullptr;
    QListView *ListBox1 = nullptr;
    QFrame *menuPanel = nullptr;
    QPushButton *regButton = nullptr;
    QPushButton *sysLogButton = nullptr;
    QPushButton *mboardButton = nullptr;
    QPushButton *Button1 = nullptr;
    // Diagnostics in the "More" menu: the packet list and the debug log.
    QPushButton *packetButton = nullptr;
    QPushButton *debugButton = nullptr;
    QFrame *borderPanel1 = nullptr;
    QFrame *BorderPanel2 = nullptr;
    QFrame *BorderPanel3 = nullptr;
    QTimer *analogtrendTimer = nullptr;
    QTimer *eventButtonFlasher = nullptr;
    QTimer *QuickEventUpdateTimer = nullptr;
    QTimer *EventCaptionUpdateTimer = nullptr;
    QTimer *stressDebug = nullptr;
    TScreenPrint *screenPrint = nullptr;
    // Over the schematic while the link is down (values not live).
    LinkLossBanner *linkBanner = nullptr;

    bool fullScreenMode = false;
    QString workingDirectory;   // current directory at start-up, with a trailing separator
    QPixmap captureBitmap;
    bool firstShow = true;

signals:
    void alarmWindowRequested();
    void eventWindowRequested();
    void historyWindowRequested();
    void acknowledgeRequested();
    void queryWindowRequested();
    void tableSelectionRequested();
    void serverLogRequested();
    void packetWindowRequested();
    void debugWindowRequested();
    // The window has been shown; first is true the first time (captions translated,
    // the connection cycle may start).
    void shown(bool first);
    // FormClose: first the subsystems close their windows (closing), then, after the
    // logout and the socket's close, they unload their data (unloading).
    void closing();
    void unloading();
    // FormClose is done: the program ends (whatever other windows are open).
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void readConfiguration();
    QString text(int index) const;
    void applyPanelColour();
    void formShow();
    void formClose();
    // The working folder is the standalone package's and is deleted at the end.
    bool packageFolderGoes() const;
    void placeMenuPanel();
    void setMenuOpen(bool open);
    void request(void (TForm1::*signal)(), const char *what);
    void soundOffPressed();
    void mboardButtonClick();
    void screenCaptureClick();
    void applyPosition();

    ClientContext &m_context;
    Options m_options;
    std::unique_ptr<StandalonePackage> m_package;
    CommandLineSwitches m_switches;
    LinkPanelState m_panel;
    QColor m_savedPanelColour;
    GlobalHotKeys *m_hotKeys = nullptr;
    ServerLink *m_link = nullptr;
    std::unique_ptr<ContextSchemaHost> m_schemaHost;
    std::unique_ptr<DesktopServicesOpener> m_opener;
    std::unique_ptr<PlatformDriveMapper> m_driveMapper;
    std::unique_ptr<MovieSaveDialog> m_saveDialog;
    QPointer<TLogInForm> m_loginForm;
    LoginFormState m_loginState;
    int m_eventCount = 0;
    bool m_loggedIn = false;
    int m_quickEventItemHeight = 16;
    bool m_closed = false;
};
