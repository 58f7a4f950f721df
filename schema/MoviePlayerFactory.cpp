/*
 * Builds the movie player the configuration asks for, falling back to the headless trace player
 * whenever the web player cannot be made, so a player is always returned. The web player's factory
 * is held in a function-local static that setWebPlayerFactory() replaces. Log lines go to the
 * given ClientLog, or to klog without one.
 */
#include "schema/MoviePlayerFactory.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "schema/TracePlayer.h"

#include <QDir>

namespace {
WebPlayerFactory &webFactory()
{
    static WebPlayerFactory factory;
    return factory;
}

// Without a ClientLog the line goes to klog at the same level.
void logLine(ClientLog *log, int level, const QString &text)
{
    if (log)
        log->log(level, text);
    else
        klog(level, text);
}

MoviePlayer *createTracePlayer(const Configuration &config, QObject *parent, ClientLog *log)
{
    auto *player = new TracePlayer(parent);
    player->setLog(log);
    // The trace file and the control channel are each set up only when configured; the trace path
    // is resolved against the current directory.
    if (!config.PlayerTrace.isEmpty())
        player->openTrace(QDir::current().absoluteFilePath(config.PlayerTrace));
    if (!config.PlayerControl.isEmpty())
        player->listen(config.PlayerControl);
    return player;
}
} // namespace

void setWebPlayerFactory(WebPlayerFactory factory) { webFactory() = std::move(factory); }

MoviePlayer *createMoviePlayer(const Configuration &config, QObject *parent, ClientLog *log)
{
    const QString kind = config.Player.trimmed().toLower();
    if (kind == QLatin1String("trace")) {
        logLine(log, 1, QStringLiteral("Player: trace"));
        return createTracePlayer(config, parent, log);
    }
    // An unknown value is logged and then handled exactly like "web".
    if (kind != QLatin1String("web"))
        logLine(log, 0, QStringLiteral("Player: unknown player \"") + config.Player
                            + QStringLiteral("\", using \"web\""));
    if (webFactory()) {
        // A registered factory that returns nullptr counts as unavailable.
        if (MoviePlayer *player = webFactory()(config, parent)) {
            logLine(log, 1, QStringLiteral("Player: web"));
            return player;
        }
    }
    logLine(log, 0, QStringLiteral("Player: web player not available, using the trace player"));
    return createTracePlayer(config, parent, log);
}
