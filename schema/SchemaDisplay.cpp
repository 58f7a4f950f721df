#include "schema/SchemaDisplay.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/Dispatcher.h"
#include "link/SessionState.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"

#include <QTimer>

SchemaDisplay::SchemaDisplay(ClientLog &log, Configuration &config, const LinkInfo *link, QObject *parent)
    : QObject(parent), status(log), levels(log), schemas(log, config, link), files(log),
      bridge(log, levels, schemas, files, status), m_log(log), m_config(config), m_link(link)
{
    levels.setSystemStatus(&status);
    // After a lost connection the default schema's movie is loaded again; without the
    // reset its "loaded" would ask for the schema's data a second time and its elements
    // would be bound a second time beside the previous movie's.
    connect(&schemas, &SchemaList::automaticLoadStarting, this, [this] { levels.resetBridge(); });
}

SchemaDisplay::~SchemaDisplay() = default;

void SchemaDisplay::configure()
{
    schemas.configure();
    files.setBaseDirectory(m_config.startDir);
}

void SchemaDisplay::setSender(PackageSender *sender)
{
    status.setSender(sender);
    levels.setSender(sender);
    schemas.setSender(sender);
    bridge.setSender(sender);
}

void SchemaDisplay::sendThrough(std::function<void(const QByteArray &)> fn)
{
    m_forwarder.fn = std::move(fn);
    setSender(&m_forwarder);
}

void SchemaDisplay::attach(MoviePlayer &player, SchemaHost &host)
{
    status.setPlayer(&player);
    levels.setPlayer(&player);
    schemas.setPlayer(&player);
    schemas.setHost(&host);
    files.setPlayer(&player);
    files.setHost(&host);
    bridge.setPlayer(&player);
    bridge.setHost(&host);

    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = &player;
    connect(&player, &MoviePlayer::fsCommand, this, [this](const QString &command, const QString &args) {
        const bool movieNavigated = command == u"loaded" && !levels.freshLoadMark;
        bridge.FlashFSCommand(QString::fromLatin1(m_player ? m_player->metaObject()->className() : "MoviePlayer"),
                              command, args);
        if (movieNavigated)
            recyclePageIfGrown();
    });
    connect(&player, &MoviePlayer::readyStateChange, this,
            [this](int state) { m_log.log(1, QStringLiteral("FlashMovie: ") + QString::number(state)); });
    connect(&player, &MoviePlayer::playerFailed, this, &SchemaDisplay::playerFailed);
}

void SchemaDisplay::playerFailed(const QString &reason)
{
    // One reload at a time, at most one every interval (10 s): a failure soon after
    // the last reload waits for the interval to end rather than being dropped, so the
    // operator is never left with a dead page.
    if (m_recoveryPending)
        return;
    m_recoveryPending = true;
    m_recoveryReason = reason;
    qint64 wait = 0;
    if (m_lastRecovery.isValid())
        wait = qMax<qint64>(0, m_recoveryIntervalMs - m_lastRecovery.elapsed());
    QTimer::singleShot(int(wait), this, &SchemaDisplay::recoverPlayer);
}

void SchemaDisplay::recyclePageIfGrown()
{
    // A schematic that loads the next one into level 0 itself keeps its page; the
    // player's engine keeps some of every movie it played. Past a limit the schema is
    // shown in a fresh page, as a choice in the selection window would.
    if (!m_player || m_recyclePending || m_player->pageGrowthKb() < m_pageGrowthLimitKb)
        return;
    m_recyclePending = true;
    QTimer::singleShot(0, this, [this] {
        m_recyclePending = false;
        const std::optional<SchemaRecord> current = schemas.currentSchema();
        if (!m_player || !current || (m_link && !m_link->connected))
            return;
        m_log.log(1, QStringLiteral("Schema %1 shown in a fresh page (the page grew by %2 MB)")
                         .arg(current->fileName)
                         .arg(m_player->pageGrowthKb() / 1024));
        ++m_pageRecycles;
        levels.resetBridge();
        schemas.loadSchemaByName(current->fileName, true);
    });
}

void SchemaDisplay::recoverPlayer()
{
    m_recoveryPending = false;
    if (!m_player)
        return;
    m_lastRecovery.start();
    ++m_recoveries;
    const std::optional<SchemaRecord> current = schemas.currentSchema();
    const bool linkUp = !m_link || m_link->connected;
    if (current && linkUp) {
        m_log.log(0, QStringLiteral("Schema player failed (%1): loading schema %2 again")
                         .arg(m_recoveryReason, current->fileName));
        // Through the web gateway the schema is loaded into the running page: start
        // that page afresh first (a folder location gets a new page anyway).
        if (m_config.WebServer) {
            m_player->recreate();
            m_player->setMovie(m_player->movie());
        }
        // As a choice in the selection window: the dead page's bindings go, and the new
        // movie's "loaded" is the client's own load.
        levels.resetBridge();
        schemas.loadSchemaByName(current->fileName, true);
    } else {
        const QString movie = m_player->movie();
        m_log.log(0, QStringLiteral("Schema player failed (%1): loading %2 again").arg(m_recoveryReason, movie));
        levels.resetBridge();
        m_player->recreate();
        m_player->setMovie(movie);
    }
}

void SchemaDisplay::setSignalPort(FlashSignalPort *port)
{
    levels.setSignalPort(port);
    bridge.setSignalPort(port);
}

void SchemaDisplay::setDesktopOpener(DesktopOpener *opener)
{
    schemas.setDesktopOpener(opener);
    bridge.setDesktopOpener(opener);
}

void SchemaDisplay::setSaveDialog(SaveFileDialog *dialog) { files.setSaveDialog(dialog); }

void SchemaDisplay::setDriveMapper(DriveMapper *mapper) { schemas.setDriveMapper(mapper); }

void SchemaDisplay::registerHandlers(Dispatcher &dispatcher)
{
    dispatcher.registerWHandler('S', [this](MessageReader &r) { schemas.handleMessage(r); });
    dispatcher.registerWHandler('F', [this](MessageReader &r) { levels.handleServerElements(r); });
    dispatcher.registerHandler('c', [this](MessageReader &r) { bridge.handleClientCommand(r); });
    dispatcher.registerHandler('s', [this](MessageReader &r) { status.handleMessage(r); });
}

void SchemaDisplay::linkLost()
{
    schemas.linkLost();
    status.clearStatus();
}
