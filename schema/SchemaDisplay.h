#pragma once

#include "link/SystemStatusUnit.h"
#include "schema/FlashCommandUnit.h"
#include "schema/FlashFilesUnit.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/SelectSchemaUnit.h"

#include <QObject>
#include <QPointer>

class Dispatcher;
class DesktopOpener;
class DriveMapper;
class FlashSignalPort;
class MoviePlayer;
class PackageSender;
class SaveFileDialog;
class SchemaHost;
struct Configuration;

// The schema display of one client: the schema list and loading, the binding list and
// level registry, the movie command bridge with its file facility, and the system
// status shown in movies. Owned by ClientContext.
//
// Wiring, in this order:
//   configure()                      after the configuration is read
//   attach(sender, player, host)     once the link and the player exist; connects the
//                                    player's fsCommand and readyStateChange
//   setSignalPort / setDesktopOpener / setSaveDialog / setDriveMapper
//   registerHandlers(dispatcher)     'W','S'  'W','F'  'c'  's'
class SchemaDisplay : public QObject
{
    Q_OBJECT
public:
    SchemaDisplay(ClientLog &log, const Configuration &config, QObject *parent = nullptr);
    ~SchemaDisplay() override;

    void configure();
    void attach(PackageSender &sender, MoviePlayer &player, SchemaHost &host);
    void setSignalPort(FlashSignalPort *port);
    void setDesktopOpener(DesktopOpener *opener);
    void setSaveDialog(SaveFileDialog *dialog);
    void setDriveMapper(DriveMapper *mapper);

    void registerHandlers(Dispatcher &dispatcher);

    // Link-loss reset, step 1 (inside SchemaHost::unloadSchemaData): bindings inactive.
    void unloadBindings() { levels.unload(); }
    // Link-loss reset, steps 3 and 5: schema list emptied, selection hidden,
    // DefaultSchema again; then the system-status list cleared.
    void linkLost();
    // All four signal kinds are loaded: activate the current level's bindings.
    void dataReady() { levels.activateLevel(levels.currentLevelNumber); }

    SystemStatus status;
    FlashLevels levels;
    SchemaList schemas;
    FlashFiles files;
    FlashCommandBridge bridge;

private:
    ClientLog &m_log;
    const Configuration &m_config;
    QPointer<MoviePlayer> m_player;
};
