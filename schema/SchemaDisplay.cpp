#include "schema/SchemaDisplay.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/Dispatcher.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"

SchemaDisplay::SchemaDisplay(ClientLog &log, Configuration &config, const LinkInfo *link, QObject *parent)
    : QObject(parent), status(log), levels(log), schemas(log, config, link), files(log),
      bridge(log, levels, schemas, files, status), m_log(log), m_config(config)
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
        bridge.FlashFSCommand(QString::fromLatin1(m_player ? m_player->metaObject()->className() : "MoviePlayer"),
                              command, args);
    });
    connect(&player, &MoviePlayer::readyStateChange, this,
            [this](int state) { m_log.log(1, QStringLiteral("FlashMovie: ") + QString::number(state)); });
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
