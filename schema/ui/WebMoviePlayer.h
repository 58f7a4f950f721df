#pragma once

#include "schema/MoviePlayer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWebEngineView>
#include <QWidget>

#include <deque>
#include <functional>

class QTimer;
class WebPlayerHost;

// The MoviePlayer that plays real .swf movies: Ruffle in a Qt WebEngine page.
//
// The page hosts Ruffle and starts it with the shim movie (a Flash 8 movie made at build
// time), which registers SetVariable, GetVariable, TCallFrame, TGotoFrame, LoadMovieNum,
// KorvelSet, KorvelSetMarked and KorvelGet with ExternalInterface (tools/swf/Shim.h) and
// then loads the schema movie into _level0
// over itself; the callbacks stay with the player. Everything is served by
// MovieSchemeHandler under korvel://player/.
//
// Movie locations: a local path (absolute or relative to the current directory, or a
// file: URL), a
// Windows-style drive path "T:\schemas\map.swf" (the letter is looked up in the drive
// map, see setDriveRoot), or an http(s) address.
//
// Writes and frame calls are queued and sent once per event-loop turn, in call order,
// as one runJavaScript of at most maxBatch() operations (runs of writes go to the shim
// in one KorvelSet call); at most two batches are in flight, so a burst costs a few
// round trips and the UI thread never blocks.
//
// Variable paths not starting with "_level" are taken relative to _level0 ("_root." too).
//
// getVariable() answers from the values written through this player (Flash movies do not
// report their own changes); readVariable() asks the movie itself, after everything
// queued before it.
//
// Every setMovie() and recreate() after a movie replaces the web view: nothing of the
// previous movie survives. The first view is made with the player and loads its page
// (and Ruffle's engine) at once, so that a movie set later starts without that wait; a
// setMovie() or recreate() while no movie has used the view yet keeps it. widget() is a stable container to put in a layout (whoever reparents it may
// delete it; the player then stops showing but keeps working).
//
// A failed page (an engine panic, an uncaught script error, the page's process ended,
// or no answer for HangMs) is reported once per page with playerFailed().
//
// BGColor replaces the movie's own background from the next load on (Ruffle takes it at
// start); the page around the stage takes it at once. Without it the movie's own shows.
//
// Ready states (readyStateChange): 0 a new movie is loading, 2 the shim is loaded,
// 3 the shim is loading the movie, 4 the movie is in level 0 and has run its first
// frame; operations queued before that are sent then.
//
// WebMoviePlayer::prepareEngine() must run before the QApplication is constructed.
class WebMoviePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit WebMoviePlayer(QObject *parent = nullptr);
    ~WebMoviePlayer() override;

    // Registers the korvel: URL scheme with Qt WebEngine and sets the engine's flags.
    // Call once in main() before the QApplication (and in test mains).
    static void prepareEngine();
    // Where ruffle/ and shim.swf are; default: "web" beside the executable, or "../web";
    // installed: "../share/korvel/web".
    static void setRuntimeDirectory(const QString &dir);
    // Maps a drive letter of Windows-style schema paths to a local folder.
    static void setDriveRoot(QChar letter, const QString &folder);

    QWidget *widget() const { return m_container.data(); }

    void setMovie(const QString &pathOrAddress) override;
    QString movie() const override { return m_movie; }
    void setBGColor(const QString &color) override;
    void loadMovie(int layer, const QString &address) override;
    void setVariable(const QString &path, const QString &value) override;
    QString getVariable(const QString &path) override;
    void tCallFrame(const QString &level, int frame) override;
    void recreate() override;
    // Resident memory of the page's render process now against when its movie first
    // came up (Linux; 0 elsewhere).
    qint64 pageGrowthKb() const override;

    // Moves the timeline of a level to a frame (0-based) and stops there.
    void tGotoFrame(const QString &target, int frame);
    // Reads a variable from the movie after all queued operations; the callback gets ""
    // for undefined variables and runs on the UI thread (never after the player is gone).
    void readVariable(const QString &path, std::function<void(const QString &)> done);

    static constexpr int PingIntervalMs = 2000;
    static constexpr int HangMs = 15000;

    // The renderer Ruffle uses: "canvas" (default) or "webgl".
    void setRenderer(const QString &renderer) { m_renderer = renderer; }
    // The frame rate the page plays every movie at, whatever the movie says (0: the
    // movie's own). Each frame is drawn in full, so this is what the page costs: a
    // schematic changes a few times a second and many control-room machines draw in
    // software. Values written between frames show with the next frame.
    static constexpr double DefaultFrameRate = 3.0;
    void setFrameRate(double fps) { m_frameRate = fps; }
    double frameRate() const { return m_frameRate; }
    // Drawing quality ("low", "medium", "high"); low (no smoothing of edges) is the
    // cheapest, and schematics of straight lines and text read well with it.
    // Both take effect from the next setMovie on.
    void setQuality(const QString &quality) { m_quality = quality; }
    int backlog() const override { return queued() + m_inFlight * m_maxBatch; }
    int maxBatch() const { return m_maxBatch; }
    void setMaxBatch(int ops) { m_maxBatch = qMax(1, ops); }
    // Operations queued and not yet sent (writes of one variable count once).
    int pendingOperations() const { return queued(); }
    // Called with every variable write as it is handed to the page (measurements).
    void setWriteObserver(std::function<void(const QString &path, const QString &value)> observer)
    {
        m_writeObserver = std::move(observer);
    }
    bool movieReady() const { return m_shimReady; }
    // The page is loaded and connected (it compiles the engine from then on).
    bool pageReady() const { return m_pageReady; }
    QWebEngineView *view() const { return m_view; }

signals:
    // All queued operations have been executed by the movie.
    void drained();
    // The movie could not be loaded (missing file, network error, Ruffle error).
    void movieError(const QString &reason);

private:
    friend class WebPlayerHost;
    struct Op
    {
        char kind; // 's' set, 'c' call frame, 'g' goto frame, 'l' load, 'r' read
        QString a, b;
        std::function<void(const QString &)> done;
        quint64 seq = 0; // call order
    };

    void createView();
    void clearMovieState();
    bool viewFresh() const;
    void startPage();
    void enqueue(Op op, int lane = 0);
    int nextLane() const;
    Op takeNext(int lane);
    int queued() const { return int(m_lanes[0].ops.size() + m_lanes[1].ops.size()); }
    void scheduleFlush();
    void flush();
    QString resolveLocation(const QString &pathOrAddress, QString *token, QString *file);
    QString normalizedPath(const QString &path) const;
    void onShimEvent(const QString &what, const QString &arg);
    void onPageEvent(const QString &what, const QString &detail);
    void onFsCommand(const QString &command, const QString &args);
    void setReadyState(int state);

    QPointer<QWidget> m_container;
    QPointer<QWebEngineView> m_view;
    WebPlayerHost *m_host = nullptr;
    QString m_movie;
    QString m_bgColor; // empty: the movie's own background
    QString m_renderer = QStringLiteral("canvas");
    double m_frameRate = DefaultFrameRate;
    QString m_quality = QStringLiteral("low");
    QString m_pageToken;
    bool m_viewUsed = false;   // a movie was started in (or set for) the current view
    bool m_pageReady = false;  // the page is loaded and connected to the host
    bool m_pageFailed = false; // the page failed before any movie used it
    QByteArray m_pendingStart; // the movie's parameters, until the page is ready
    quint64 m_generation = 0; // bumps with every view; late callbacks of old views are ignored
    bool m_shimReady = false;
    bool m_flushScheduled = false;
    bool m_overflowLogged = false;
    int m_inFlight = 0;
    int m_maxBatch = 500;
    int m_readyState = -1;
    // Watchdog: the page is asked every PingIntervalMs whether it still answers; one
    // that has not answered for HangMs has stopped (an endless loop in the engine).
    void ping();
    void reportFailure(const QString &reason);
    static qint64 renderProcessKb(qint64 pid);
    QTimer *m_watchdog = nullptr;
    QElapsedTimer m_pingSent;
    bool m_pingOutstanding = false;
    bool m_failureReported = false;
    qint64 m_pageBaselineKb = -1;
    // The operations the page has not taken yet, in two lanes. Lane 0 holds everything in
    // call order; lane 1 holds new values of variables the page already has, which it
    // takes before lane 0's writes, so that a value the operator sees is renewed at once
    // even while the page still works off the first values of a schema just bound. No
    // write passes an operation that is not a write (a barrier): lane 1 waits for every
    // barrier queued before its own operation.
    struct Lane
    {
        std::deque<Op> ops;
        quint64 frontSeq = 0; // the lane's own numbering: ops.front() has frontSeq
        quint64 backSeq = 0;
    };
    Lane m_lanes[2];
    std::deque<quint64> m_barriers; // call-order numbers of the queued barriers (lane 0)
    quint64 m_opSeq = 0;            // call-order number of the last operation queued
    // A queued write numbered m_coalesceFrom or later takes a newer value of its
    // variable in its place.
    quint64 m_coalesceFrom = 0;
    std::function<void(const QString &, const QString &)> m_writeObserver;
    // Every variable written through this player: its last value, and where its queued
    // write is: the lane, 1 + its number in the lane (0: none queued), its call order.
    struct Written
    {
        QString value;
        quint64 laneSeq = 0;
        quint64 seq = 0;
        int lane = 0;
    };
    QHash<QString, Written> m_written;
    QSet<QString> m_tokens; // locations this player's current view loads from
};
