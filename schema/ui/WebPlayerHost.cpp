/*
 * Forwards calls from the player page's web channel to the WebMoviePlayer that made this host, but
 * only while the host's generation still matches the player's, so events from a replaced view are
 * dropped.
 */
#include "schema/ui/WebPlayerHost.h"

#include "schema/ui/WebMoviePlayer.h"

// ---- WebPlayerHost ---------------------------------------------------------------------

WebPlayerHost::WebPlayerHost(WebMoviePlayer *player, quint64 generation, QObject *parent)
    : QObject(parent), m_player(player), m_generation(generation)
{
}

// Each new view bumps the player's generation, so a host built for an older page stops matching
// here.
bool WebPlayerHost::current() const { return m_player->m_generation == m_generation; }

void WebPlayerHost::fsCommand(const QString &command, const QString &args)
{
    if (current())
        m_player->onFsCommand(command, args);
}

void WebPlayerHost::shimEvent(const QString &what, const QString &arg)
{
    if (current())
        m_player->onShimEvent(what, arg);
}

void WebPlayerHost::pageEvent(const QString &what, const QString &detail)
{
    if (current())
        m_player->onPageEvent(what, detail);
}

