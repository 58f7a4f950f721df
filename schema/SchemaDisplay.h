#pragma once

#include "link/SystemStatusUnit.h"
#include "schema/FlashCommandUnit.h"
#include "schema/FlashFilesUnit.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/SelectSchemaUnit.h"

#include "link/PackageSender.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>

class Dispatcher;
class DesktopOpener;
class DriveMapper;
class FlashSignalPort;
class MoviePlayer;
class PackageSender;
class SaveFileDialog;
class SchemaHost;
struct Configuration;
struct LinkInfo;

// The schema display of one client: the schema list and loading, the binding list and
// level registry, the movie command bridge with its file facility, and the system
// status shown in movies. Owned by ClientContext.
//
// Wiring (ClientContext does the first three; the main window the rest):
//   sendThrough(fn) / setSender()    where messages go
//   registerHandlers(dispatcher)     'W','S'  'W','F'  'c'  's'
//   link-loss hooks and dataReady()
//   configure()                      after the configuration is read
//   schemas.prepareSchemaLocation()  as the schema location step of the CONF lines
//   attach(player, host)             once the player exists; connects the player's
//                                    fsCommand and readyStateChange
//   setSignalPort / setDesktopOpener / setSaveDialog / setDriveMapper
class SchemaDisplay : public QObject
{
    Q_OBJECT
public:
    SchemaDisplay(ClientLog &log, Configuration &config, const LinkInfo *link = nullptr, QObject *parent = nullptr);
    ~SchemaDisplay() override;

    void configure();
    void setSender(PackageSender *sender);
    // Messages go through fn (the context's sendPackage, which drops them without a link).
    void sendThrough(std::function<void(const QByteArray &)> fn);
    void attach(MoviePlayer &player, SchemaHost &host);
    void attach(PackageSender &sender, MoviePlayer &player, SchemaHost &host)
    {
        setSender(&sender);
        attach(player, host);
    }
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
    // Reloads after a failed player (at most one every RecoveryIntervalMs).
    static constexpr int RecoveryIntervalMs = 10000;
    void setRecoveryInterval(int ms) { m_recoveryIntervalMs = ms; }
    // After a navigation by the movie itself, a page that grew by more than this is
    // replaced by a fresh one.
    static constexpr qint64 PageGrowthLimitKb = 256 * 1024;
    void setPageGrowthLimitKb(qint64 kb) { m_pageGrowthLimitKb = kb; }
    int pageRecycles() const { return m_pageRecycles; }
    int playerRecoveries() const { return m_recoveries; }

public slots:
    // The player failed: the current schema is loaded again (the start-up movie when
    // there is no schema or no link), logged as one critical line per reload.
    void playerFailed(const QString &reason);
    // All four signal kinds are loaded: activate the current level's bindings.
    void dataReady() { levels.activateLevel(levels.currentLevelNumber); }

public:

    SystemStatus status;
    FlashLevels levels;
    SchemaList schemas;
    FlashFiles files;
    FlashCommandBridge bridge;

private:
    class Forwarder : public PackageSender
    {
    public:
        void sendPackage(const QByteArray &message) override
        {
            if (fn)
                fn(message);
        }
        std::function<void(const QByteArray &)> fn;
    };

    void recoverPlayer();
    void recyclePageIfGrown();

    ClientLog &m_log;
    const Configuration &m_config;
    const LinkInfo *m_link;
    Forwarder m_forwarder;
    QPointer<MoviePlayer> m_player;
    bool m_recoveryPending = false;
    QString m_recoveryReason;
    QElapsedTimer m_lastRecovery;
    int m_recoveries = 0;
    int m_recoveryIntervalMs = RecoveryIntervalMs;
    qint64 m_pageGrowthLimitKb = PageGrowthLimitKb;
    bool m_recyclePending = false;
    int m_pageRecycles = 0;
};
