#pragma once

#include <QObject>
#include <QString>

class WebMoviePlayer;

// The object the player page talks to through the web channel ("host").
class WebPlayerHost : public QObject
{
    Q_OBJECT
public:
    WebPlayerHost(WebMoviePlayer *player, quint64 generation, QObject *parent);

    Q_INVOKABLE void fsCommand(const QString &command, const QString &args);
    Q_INVOKABLE void shimEvent(const QString &what, const QString &arg);
    Q_INVOKABLE void pageEvent(const QString &what, const QString &detail);

private:
    bool current() const;
    WebMoviePlayer *m_player;
    quint64 m_generation;
};
