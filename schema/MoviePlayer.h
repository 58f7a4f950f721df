#pragma once

#include <QObject>
#include <QString>

// The movie player: everything the client asks of the player that shows schema movies,
// and the two notifications it relies on. Implementations: TracePlayer (headless,
// records and replays) and WebMoviePlayer (real .swf movies).
//
// Contract: every operation takes effect in call order; notifications arrive on the
// UI thread; recreate() drops the loaded movie so that no variable of it survives.
class MoviePlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MoviePlayer() override = default;

    // The `Movie` property: loads the movie into level 0 and starts it.
    virtual void setMovie(const QString &pathOrAddress) = 0;
    virtual QString movie() const = 0;
    // The `BGColor` property: "#RRGGBB".
    virtual void setBGColor(const QString &color) = 0;
    // Replaces the movie in a layer (level) with the one at the address.
    virtual void loadMovie(int layer, const QString &address) = 0;
    virtual void setVariable(const QString &path, const QString &value) = 0;
    // Last value written or read back for a path; players that cannot read give "".
    virtual QString getVariable(const QString &path) = 0;
    // Runs the script of a frame (0-based) of a level ("_level1000").
    virtual void tCallFrame(const QString &level, int frame) = 0;
    // Destroys the playing movie and starts afresh (used on every schema load).
    virtual void recreate() = 0;
    // How much the player's page has grown (kB) since its movie first came up; players
    // without a page of their own give 0.
    virtual qint64 pageGrowthKb() const { return 0; }
    // Operations accepted that the movie has not taken yet: a player that hands its
    // movie work asynchronously (the page) may fall behind; the others never do.
    virtual int backlog() const { return 0; }

signals:
    // A movie script issued fscommand(command, args).
    void fsCommand(const QString &command, const QString &args);
    void readyStateChange(int state);
    // The player can no longer show the movie: its engine failed (a panic, a script
    // error, the page's process ended) or stopped answering. The schema display loads
    // the schema again.
    void playerFailed(const QString &reason);
};
