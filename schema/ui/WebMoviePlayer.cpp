/*
 * Plays a schema movie in a Ruffle page inside a QWebEngineView, with MovieSchemeHandler serving
 * the page, runtime and movies. createView builds a view, page and web channel host, and loads the
 * page early so the engine compiles. setMovie turns the movie into a location token and hands the
 * parameters to korvelStart once the page reports ready. Writes, frame calls, loads and reads wait
 * in two lanes and go out as batched scripts only after the shim reports init. A generation
 * counter, raised for every new view, makes callbacks from older views do nothing; a ping watchdog
 * and page signals report failures.
 */
#include "schema/ui/WebMoviePlayer.h"

#include "app/ClientLog.h"
#include "schema/SwfLevelRewrite.h"
#include "schema/ui/MovieSchemeHandler.h"
#include "schema/ui/WebPlayerHost.h"
#include "schema/ui/WebPlayerPage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

namespace {

// Maps an upper-case drive letter to a folder, so Windows-style paths in movies resolve to local
// folders; filled by setDriveRoot.
QHash<QChar, QString> g_driveRoots;

QString scrubbed(const QString &address) { return MovieSchemeHandler::scrubbed(address); }

QString jsString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += '"';
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// createView replaces @BG@ with the background colour; the page talks back through the "host"
// object registered on its web channel.
const char *const PageTemplate = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: @BG@; }
#stage { position: absolute; left: 0; top: 0; right: 0; bottom: 0; }
#stage > * { width: 100%; height: 100%; display: block; }
</style>
<script src="korvel://player/qwebchannel.js"></script>
<script>
// Chromium's fetch() serves only web schemes; XMLHttpRequest serves ours. Ruffle loads
// its wasm and every movie with fetch(), so korvel: addresses go through XHR.
(function () {
  const webFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    const url = typeof input === "string" ? input : (input && input.url) || String(input);
    if (!url.startsWith("korvel:")) return webFetch(input, init);
    return new Promise((resolve, reject) => {
      const x = new XMLHttpRequest();
      x.open((init && init.method) || "GET", url);
      x.responseType = "arraybuffer";
      x.onload = () => {
        const headers = new Headers();
        const type = x.getResponseHeader("Content-Type");
        if (type) headers.set("Content-Type", type);
        const r = new Response(x.response, { status: x.status || 200, headers: headers });
        Object.defineProperty(r, "url", { value: x.responseURL || url });
        resolve(r);
      };
      x.onerror = () => reject(new TypeError("cannot load " + url));
      x.send(null);
    });
  };
})();
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = { polyfills: false, publicPath: "korvel://player/ruffle/" };
</script>
<script src="korvel://player/ruffle/ruffle.js"></script>
</head><body><div id="stage"></div>
<script>
"use strict";
// The page is loaded as soon as the player exists, before it knows its movie, and gets
// Ruffle's WebAssembly fetched and compiled meanwhile (warm()); korvelStart() starts the
// movie with its parameters (K).
let K = null;
let host = null, player = null;
// An empty one-frame movie: FWS 10, 17 bytes, a zero stage, 12 fps.
const EmptyMovie = [0x46, 0x57, 0x53, 0x0A, 0x11, 0, 0, 0, 0, 0, 0x0C, 1, 0, 0x40, 0, 0, 0];
function korvelShimEvent(what, arg) {
  if (host) host.shimEvent(String(what), arg == null ? "" : String(arg));
  if (what === "start") {
    // The shim marks itself with _level0.korvelShim; once the variable is gone, the
    // schema movie has replaced it in level 0 and has run its first frame.
    const poll = setInterval(() => {
      let mark = "1";
      try { mark = player.GetVariable("_level0.korvelShim"); } catch (e) { mark = null; }
      if (mark !== "1" && mark !== 1) { clearInterval(poll); host.shimEvent("init", ""); }
    }, 10);
  }
}
function korvelBatch(ops) {
  // Runs of writes go to the shim's KorvelSet in one call; other operations one by one.
  try {
    for (let i = 0; i < ops.length; i += 3) {
      const k = ops[i];
      if (k === "s") {
        // Ruffle passes a text that is empty or only blanks as null: such values go
        // marked through their own call, in order.
        let pairs = [];
        for (; i < ops.length && ops[i] === "s"; i += 3) {
          if (ops[i + 2].trim() === "") {
            if (pairs.length) { player.KorvelSet(pairs); pairs = []; }
            player.KorvelSetMarked(ops[i + 1], "=" + ops[i + 2]);
          } else {
            pairs.push(ops[i + 1], ops[i + 2]);
          }
        }
        i -= 3;
        if (pairs.length) player.KorvelSet(pairs);
      } else if (k === "c") player.TCallFrame(ops[i + 1], ops[i + 2]);
      else if (k === "g") player.TGotoFrame(ops[i + 1], ops[i + 2]);
      else if (k === "l") player.LoadMovieNum(ops[i + 1], ops[i + 2]);
    }
    return "";
  } catch (e) { return "batch failed: " + e; }
}
function korvelGet(p) {
  // "=" + the value, or undefined: keeps an empty text apart from no variable.
  try { const v = player.KorvelGet(p); return typeof v === "string" && v[0] === "=" ? v.slice(1) : ""; }
  catch (e) { return ""; }
}
function korvelBackground(c) { document.body.style.background = c; }
function warm() {
  // Ruffle keeps its compiled engine for the page: a throwaway player with the empty
  // movie makes it fetch and compile the engine now, and the movie's player later takes
  // the same one (or waits for it, if it starts first).
  try {
    const holder = document.createElement("div");
    holder.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px;visibility:hidden;overflow:hidden";
    document.body.appendChild(holder);
    const w = window.RufflePlayer.newest().createPlayer();
    holder.appendChild(w);
    const done = () => setTimeout(() => { holder.remove(); if (host) host.pageEvent("engine", ""); }, 0);
    const p = w.ruffle().load({
      data: EmptyMovie, autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, contextMenu: "off",
      allowScriptAccess: false, warnOnUnsupportedContent: false, logLevel: "error", menu: false
    });
    if (p && p.then) p.then(done, done); else done();
  } catch (e) { /* the movie's own start reports what fails */ }
}
function korvelStart(params) {
  if (K) return "the movie was already started";
  K = params;
  if (K.bg) document.body.style.background = K.bg;
  try { start(); } catch (e) { return "start failed: " + e; }
  return "";
}
function start() {
  const ruffle = window.RufflePlayer.newest();
  player = ruffle.createPlayer();
  document.getElementById("stage").appendChild(player);
  player.onFSCommand = (c, a) => { host.fsCommand(String(c), a == null ? "" : String(a)); return true; };
  player.addEventListener("loadedmetadata", () => host.pageEvent("metadata", ""));
  player.addEventListener("loadeddata", () => host.pageEvent("data", ""));
  const p = player.ruffle().load({
    url: K.shim, parameters: { movie: K.movie }, base: K.base,
    autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, contextMenu: "off",
    letterbox: "off", backgroundColor: K.bg, preferredRenderer: K.renderer,
    frameRate: K.frameRate, quality: K.quality,
    allowScriptAccess: true, warnOnUnsupportedContent: false, showSwfDownload: false,
    logLevel: "error", upgradeToHttps: false, scale: "showAll", menu: false,
    maxExecutionDuration: 15, favorFlash: false
  });
  if (p && p.catch) p.catch(e => host.pageEvent("error", String(e)));
}
window.addEventListener("error", e => { if (host) host.pageEvent("error", String(e.message)); });
new QWebChannel(qt.webChannelTransport, ch => { host = ch.objects.host; warm(); host.pageEvent("ready", ""); });
</script></body></html>
)HTML";

} // namespace

// ---- WebMoviePlayer --------------------------------------------------------------------

void WebMoviePlayer::prepareEngine()
{
    // The player's engine is 14 MB of WebAssembly. Compiled whole when the page loads it
    // takes a processor for a second or more while the client logs in; compiled a
    // function at a time when first called, the page is ready sooner and the rest of the
    // start has the processor. Flags a site sets for the engine's scripts itself are
    // left as they are.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Only added when no --js-flags are present, with a space before it when other flags exist;
    // the variable must be set before the web engine starts.
    if (!flags.contains("--js-flags")) {
        flags += flags.isEmpty() ? "" : " ";
        flags += "--js-flags=--wasm-lazy-compilation";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    // An unregistered scheme comes back with an empty name, so a second call registers nothing.
    // Registration must happen before the web engine starts.
    if (QWebEngineUrlScheme::schemeByName(MovieSchemeHandler::Scheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(MovieSchemeHandler::Scheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        // Secure, local-access, CORS-enabled and exempt from content security policy: the page's
        // XHR and Ruffle's loads from korvel: addresses then work like web ones.
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed
                        | QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

void WebMoviePlayer::setRuntimeDirectory(const QString &dir) { MovieSchemeHandler::setRuntimeDirectory(dir); }

// The letter is upper-cased to match the upper-case lookup in resolveLocation.
void WebMoviePlayer::setDriveRoot(QChar letter, const QString &folder) { g_driveRoots.insert(letter.toUpper(), folder); }

WebMoviePlayer::WebMoviePlayer(QObject *parent) : MoviePlayer(parent)
{
    m_watchdog = new QTimer(this);
    // The watchdog starts in setMovie; each tick calls ping.
    m_watchdog->setInterval(PingIntervalMs);
    connect(m_watchdog, &QTimer::timeout, this, &WebMoviePlayer::ping);
    // The handler is shared by all players, so only failures for tokens this player created, and
    // only while it has a view, become movieError.
    connect(MovieSchemeHandler::instance(), &MovieSchemeHandler::movieFailed, this,
            [this](const QString &token, const QString &, const QString &reason) {
                if (m_view && m_tokens.contains(token))
                    emit movieError(reason);
            });
    // The page starts loading now, before any movie is known, so the engine compiles early.
    createView();
}

WebMoviePlayer::~WebMoviePlayer()
{
    // Raising the generation makes JavaScript callbacks still pending for this view return without
    // touching state.
    ++m_generation;
    if (!m_pageToken.isEmpty())
        MovieSchemeHandler::instance()->dropPage(m_pageToken);
    // The container has no parent, so it is deleted here; the view, its page and its channel are
    // children of the container.
    delete m_container.data(); // the view with its page and channel
}

void WebMoviePlayer::clearMovieState()
{
    // Moving frontSeq to backSeq keeps the count of ops in a lane equal to backSeq minus frontSeq,
    // with the counters never going back.
    for (Lane &lane : m_lanes) {
        lane.ops.clear();
        lane.frontSeq = lane.backSeq;
    }
    m_barriers.clear();
    // Writes queued before this point can no longer be changed in place.
    m_coalesceFrom = m_opSeq + 1;
    m_written.clear();
    m_inFlight = 0;
    m_shimReady = false;
    m_overflowLogged = false;
    m_pingOutstanding = false;
    m_failureReported = false;
    m_pageBaselineKb = -1;
    // Forgetting the tokens makes movieFailed for earlier movies go unreported.
    m_tokens.clear();
}

void WebMoviePlayer::createView()
{
    ++m_generation;
    clearMovieState();
    m_viewUsed = false;
    m_pageReady = false;
    m_pageFailed = false;
    m_pendingStart.clear();
    if (!m_pageToken.isEmpty()) {
        MovieSchemeHandler::instance()->dropPage(m_pageToken);
        m_pageToken.clear();
    }
    // The old view is hidden at once but deleted by the event loop, since this may run inside one
    // of its own signals.
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    // The container is made once and reused, so the widget the caller embedded stays the same
    // across views.
    if (!m_container) {
        m_container = new QWidget;
        auto *layout = new QVBoxLayout(m_container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_view = new QWebEngineView(m_container);
    auto *page = new WebPlayerPage(m_view);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->page()->setBackgroundColor(QColor(m_bgColor.isEmpty() ? QStringLiteral("#C8C8C8") : m_bgColor));
    // The host goes on the web channel as "host", which the page uses for pageEvent, shimEvent and
    // fsCommand.
    m_host = new WebPlayerHost(this, m_generation, m_view);
    auto *channel = new QWebChannel(m_view->page());
    channel->registerObject(QStringLiteral("host"), m_host);
    m_view->page()->setWebChannel(channel);
    m_container->layout()->addWidget(m_view);
    // Every handler below compares this with m_generation, so signals from a replaced view do
    // nothing.
    const quint64 generation = m_generation;
    connect(m_view->page(), &QWebEnginePage::loadFinished, this, [this, generation](bool ok) {
        // Successful loads are ignored, and so is a view whose page token was already dropped.
        if (generation != m_generation || ok || m_pageToken.isEmpty())
            return;
        // Before a movie, a failure only marks the page as failed; viewFresh then returns false
        // and setMovie builds a new view.
        if (!m_viewUsed) {
            // Nobody waits for it yet: the movie gets a new page.
            m_pageFailed = true;
            klog(ClientLog::Standard, QStringLiteral("WebPlayer: the player page did not load; made again for the movie"));
            return;
        }
        klog(ClientLog::Critical, QStringLiteral("WebPlayer: the player page did not load"));
        emit movieError(QStringLiteral("the player page did not load"));
    });
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this, generation](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                if (generation != m_generation)
                    return;
                if (!m_viewUsed) {
                    m_pageFailed = true;
                    klog(ClientLog::Standard,
                         QStringLiteral("WebPlayer: render process ended (%1) before a movie; made again for the movie").arg(code));
                    return;
                }
                klog(ClientLog::Critical, QStringLiteral("WebPlayer: render process ended (%1)").arg(code));
                emit movieError(QStringLiteral("render process ended"));
                // A render process crash in use raises both movieError and playerFailed (the
                // latter once, through reportFailure).
                reportFailure(QStringLiteral("render process ended"));
            });
    connect(page, &WebPlayerPage::engineFailed, this, [this, generation](const QString &line) {
        if (generation != m_generation)
            return;
        if (!m_viewUsed)
            m_pageFailed = true;
        else
            reportFailure(QStringLiteral("engine failed: ") + line);
    });

    // The page comes up and compiles the engine while the client still connects and logs
    // in; setMovie() then only starts the movie in it.
    QByteArray html(PageTemplate);
    // Unset colour falls back to the same grey as the view background above.
    html.replace("@BG@", m_bgColor.isEmpty() ? QByteArray("#C8C8C8") : m_bgColor.toLatin1());
    m_pageToken = MovieSchemeHandler::instance()->addPage(html);
    m_view->load(QUrl(QStringLiteral("korvel://player/page/%1.html").arg(m_pageToken)));
}

bool WebMoviePlayer::viewFresh() const
{
    // A view can be reused for a movie only if no movie has used it and neither the page nor the
    // player has failed.
    return m_view && !m_viewUsed && !m_pageFailed && !m_failureReported;
}

void WebMoviePlayer::startPage()
{
    // Needs both the ready event and pending parameters; setMovie and the "ready" event each call
    // this, and whichever comes second starts the movie.
    if (!m_pageReady || m_pendingStart.isEmpty() || !m_view)
        return;
    // m_pendingStart is compact JSON, placed as is as the argument, which JavaScript reads as an
    // object literal. Clearing it below makes each start run once.
    const QString script = QStringLiteral("korvelStart(%1)").arg(QString::fromUtf8(m_pendingStart));
    m_pendingStart.clear();
    const quint64 generation = m_generation;
    QPointer<WebMoviePlayer> self(this);
    m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [self, generation](const QVariant &v) {
        if (!self || self->m_generation != generation)
            return;
        // korvelStart returns an empty text on success and an error text otherwise; a null result
        // also reads as empty.
        const QString error = v.toString();
        if (!error.isEmpty()) {
            klog(ClientLog::Critical, QStringLiteral("WebPlayer: ") + error);
            emit self->movieError(error);
            self->reportFailure(error);
        }
    });
}

qint64 WebMoviePlayer::renderProcessKb(qint64 pid)
{
    // Reads the resident set size from the Linux /proc status file. For example, "VmRSS:   123456
    // kB" gives 123456. The result is -1 for a non-positive pid, an unreadable file or a missing
    // line.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 WebMoviePlayer::pageGrowthKb() const
{
    // Zero until the shim's init sets the baseline; otherwise the growth since then, never
    // negative, and zero when memory can't be read.
    if (!m_view || m_pageBaselineKb < 0)
        return 0;
    const qint64 now = renderProcessKb(m_view->page()->renderProcessPid());
    return now < 0 ? 0 : qMax<qint64>(0, now - m_pageBaselineKb);
}

void WebMoviePlayer::ping()
{
    if (!m_view || m_pageToken.isEmpty() || m_failureReported)
        return;
    // A ping still unanswered after HangMs counts as a hang; while it waits, no new ping is sent.
    if (m_pingOutstanding) {
        if (m_pingSent.elapsed() >= HangMs)
            reportFailure(QStringLiteral("the page stopped answering"));
        return;
    }
    m_pingOutstanding = true;
    m_pingSent.start();
    const quint64 generation = m_generation;
    QPointer<WebMoviePlayer> self(this);
    // The trivial script is answered only when the page's main thread is free, so a busy page
    // leaves m_pingOutstanding set.
    m_view->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::MainWorld, [self, generation](const QVariant &) {
        if (self && self->m_generation == generation)
            self->m_pingOutstanding = false;
    });
}

void WebMoviePlayer::reportFailure(const QString &reason)
{
    // Reported once until clearMovieState resets the flag; viewFresh also refuses a view that has
    // failed.
    if (m_failureReported)
        return;
    m_failureReported = true;
    klog(ClientLog::Critical, QStringLiteral("WebPlayer: the movie page failed: ") + reason);
    emit playerFailed(reason);
}

QString WebMoviePlayer::resolveLocation(const QString &pathOrAddress, QString *token, QString *file)
{
    const QString s = pathOrAddress.trimmed();
    MovieSchemeHandler::Location loc;
    if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        const QUrl url(s);
        if (!url.isValid() || url.host().isEmpty())
            return QStringLiteral("invalid address ") + scrubbed(s);
        const QString p = url.path();
        const qsizetype slash = p.lastIndexOf('/');
        QUrl base = url;
        base.setQuery(QString());
        base.setFragment(QString());
        // With no slash in the path, lastIndexOf gives -1, so the path becomes empty.
        base.setPath(p.left(slash + 1));
        loc.base = base.toString();
        loc.remote = true;
        *file = p.mid(slash + 1);
        if (url.hasQuery())
            *file += '?' + url.query(QUrl::FullyEncoded);
    } else {
        // file: URLs become local paths; anything else is taken as a path as is.
        QString local = s.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(s).toLocalFile() : s;
        static const QRegularExpression drive(QStringLiteral("^([A-Za-z]):[\\\\/]"));
        const auto m = drive.match(local);
        if (m.hasMatch()) {
            const QChar letter = m.captured(1).at(0).toUpper();
            const auto root = g_driveRoots.constFind(letter);
            if (root == g_driveRoots.constEnd())
                return QStringLiteral("drive %1: is not mapped").arg(letter);
            // mid(3) drops the drive letter, colon and separator. For example, "C:\games\x.swf"
            // with C mapped to "/mnt/c" becomes "/mnt/c/games\x.swf", and the backslash is then
            // replaced.
            local = *root + '/' + local.mid(3);
        }
        local.replace('\\', '/');
        const QFileInfo fi(local);
        loc.base = fi.absolutePath() + '/';
        *file = fi.fileName();
        // A path with no file name, such as one ending in '/', has no movie.
        if (file->isEmpty())
            return QStringLiteral("no movie file in ") + s;
    }
    *token = MovieSchemeHandler::instance()->addLocation(loc);
    // Recorded so movieFailed for this token is recognised as this player's.
    m_tokens.insert(*token);
    return QString();
}

static QString movieUrl(const QString &token, const QString &file)
{
    // The query (web gateway parameters) stays a query.
    const qsizetype q = file.indexOf('?');
    const QString name = q < 0 ? file : file.left(q);
    QString url = QStringLiteral("korvel://player/m/%1/%2")
                      .arg(token, QString::fromLatin1(QUrl::toPercentEncoding(name)));
    if (q >= 0)
        url += file.mid(q);
    return url;
}

void WebMoviePlayer::setMovie(const QString &pathOrAddress)
{
    m_movie = pathOrAddress;
    // An untouched page is kept, and only queued state is reset; otherwise a new view replaces it.
    if (viewFresh())
        clearMovieState();
    else
        createView();
    m_viewUsed = true;
    setReadyState(0);
    const QString runtime = MovieSchemeHandler::runtimeDirectory();
    // Both the Ruffle script and the shim must be present before anything is started.
    if (!QFileInfo::exists(runtime + "/ruffle/ruffle.js") || !QFileInfo::exists(runtime + "/shim.swf")) {
        const QString error = QStringLiteral("the player runtime is missing in %1 (run scripts/setup.sh and build)")
                                  .arg(runtime);
        klog(ClientLog::Critical, QStringLiteral("WebPlayer: ") + error);
        emit movieError(error);
        return;
    }
    QString token, file;
    const QString error = resolveLocation(pathOrAddress, &token, &file);
    if (!error.isEmpty()) {
        klog(ClientLog::Critical, QStringLiteral("WebPlayer: ") + error);
        emit movieError(error);
        return;
    }
    // The shim is loaded as the movie, and the real movie goes to it as the "movie" parameter. The
    // base makes the movie's relative loads resolve under its token. bg and frameRate are null
    // when unset.
    QJsonObject params;
    params.insert(QStringLiteral("shim"), movieUrl(token, MovieSchemeHandler::ShimName));
    params.insert(QStringLiteral("movie"), movieUrl(token, file));
    params.insert(QStringLiteral("base"), QStringLiteral("korvel://player/m/%1/").arg(token));
    params.insert(QStringLiteral("bg"), m_bgColor.isEmpty() ? QJsonValue() : QJsonValue(m_bgColor));
    params.insert(QStringLiteral("renderer"), m_renderer);
    params.insert(QStringLiteral("frameRate"), m_frameRate > 0 ? QJsonValue(m_frameRate) : QJsonValue());
    params.insert(QStringLiteral("quality"), m_quality);
    m_pendingStart = QJsonDocument(params).toJson(QJsonDocument::Compact);
    startPage();
    // Starts the ping watchdog for the new movie.
    m_watchdog->start();
    klog(ClientLog::Debug, QStringLiteral("WebPlayer: movie ") + scrubbed(pathOrAddress));
}

void WebMoviePlayer::setBGColor(const QString &color)
{
    // Only #RRGGBB is accepted, stored upper-case, and used for both the view and the page body.
    static const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!re.match(color).hasMatch()) {
        klog(ClientLog::Standard, QStringLiteral("WebPlayer: ignored background colour ") + color);
        return;
    }
    m_bgColor = color.toUpper();
    if (m_view) {
        m_view->page()->setBackgroundColor(QColor(m_bgColor));
        // The typeof test keeps the call harmless when the page script has not defined
        // korvelBackground yet.
        m_view->page()->runJavaScript(QStringLiteral("typeof korvelBackground === 'function' && korvelBackground(%1)")
                                          .arg(jsString(m_bgColor)));
    }
}

void WebMoviePlayer::loadMovie(int layer, const QString &address)
{
    if (layer < 0) {
        klog(ClientLog::Standard, QStringLiteral("WebPlayer: ignored load into layer %1").arg(layer));
        return;
    }
    QString url = address;
    // Addresses with a scheme, absolute paths and drive paths get their own token. Relative ones
    // are sent as they are and resolve against the movie's base.
    const bool absolute = address.contains(QLatin1String("://")) || QFileInfo(address).isAbsolute()
                          || QRegularExpression(QStringLiteral("^[A-Za-z]:[\\\\/]")).match(address).hasMatch();
    if (absolute) {
        QString token, file;
        const QString error = resolveLocation(address, &token, &file);
        if (!error.isEmpty()) {
            klog(ClientLog::Critical, QStringLiteral("WebPlayer: ") + error);
            emit movieError(error);
            return;
        }
        url = movieUrl(token, file);
    }
    // Loading into level 0 replaces the main movie, so the remembered values are dropped and the
    // next writes count as new.
    if (layer == 0)
        m_written.clear();
    enqueue(Op{'l', url, QString::number(layer), {}});
}

static QString normalizedPathOf(const QString &path)
{
    // The callbacks run outside the movie's timelines: make relative paths absolute.
    if (path.startsWith(QLatin1String("_level")))
        return path;
    if (path.startsWith(QLatin1String("_root.")))
        return QStringLiteral("_level0.") + path.mid(6);
    return QStringLiteral("_level0.") + path;
}

QString WebMoviePlayer::normalizedPath(const QString &path) const { return normalizedPathOf(path); }

void WebMoviePlayer::setVariable(const QString &path, const QString &value)
{
    // Writes the page has not taken yet are coalesced per variable: a newer value
    // replaces the queued one in its place, so a page that cannot keep up sees the
    // newest value of each variable late, never a backlog of old ones. Any other
    // operation is a barrier: writes before a frame call stay before it. One lookup per
    // write: a schema binds its elements with hundreds of thousands of them at once.
    const QString p = normalizedPath(path);
    const auto found = m_written.find(p);
    const bool known = found != m_written.end();
    // Finds or inserts in one step and keeps a reference; a laneSeq of zero means no write of it
    // is queued.
    Written &w = known ? *found : *m_written.insert(p, Written{});
    // Stored at once, so getVariable returns it before the page has taken it.
    w.value = value;
    // A variable the page has taken before is renewed in lane 1.
    int laneNo = known ? 1 : 0;
    if (w.laneSeq != 0) {
        Lane &lane = m_lanes[w.lane];
        // laneSeq is the lane's backSeq right after the push, so the op's position among
        // everything ever queued in that lane is laneSeq minus 1. It is still queued when that
        // position is at or past frontSeq, and it then sits at deque index at minus frontSeq.
        const quint64 at = w.laneSeq - 1;
        if (at >= lane.frontSeq) {
            // No barrier was queued after it, so the queued value is replaced in place. For
            // example, x=1 at seq 7, deque index 1, then x=2 with no barrier since: ops[1] becomes
            // "2" and no op is added.
            if (w.seq >= m_coalesceFrom) {
                lane.ops[size_t(at - lane.frontSeq)].b = value;
                return;
            }
            // Still queued before a barrier: the new value follows it in call order.
            laneNo = 0;
        }
    }
    enqueue(Op{'s', p, value, {}}, laneNo);
    // Records where this write went, so a later write can find and replace it.
    w.lane = laneNo;
    w.laneSeq = m_lanes[laneNo].backSeq;
    w.seq = m_opSeq;
}

QString WebMoviePlayer::getVariable(const QString &path)
{
    // Returns the last value written from this side, not one read from the movie; empty when none
    // is remembered.
    const auto it = m_written.constFind(normalizedPath(path));
    return it == m_written.cend() ? QString() : it->value;
}

void WebMoviePlayer::tCallFrame(const QString &level, int frame)
{
    enqueue(Op{'c', level, QString::number(frame), {}});
}

void WebMoviePlayer::tGotoFrame(const QString &target, int frame)
{
    enqueue(Op{'g', target, QString::number(frame), {}});
}

void WebMoviePlayer::readVariable(const QString &path, std::function<void(const QString &)> done)
{
    // Reads are barriers like frame calls; done gets korvelGet's result, an empty text for a
    // missing variable.
    enqueue(Op{'r', normalizedPath(path), QString(), std::move(done)});
}

void WebMoviePlayer::recreate()
{
    // A page no movie has used yet has nothing to drop.
    if (viewFresh())
        clearMovieState();
    else
        createView();
    setReadyState(0);
}

void WebMoviePlayer::enqueue(Op op, int laneNo)
{
    op.seq = ++m_opSeq;
    // Writes queued before another operation stay before it (see setVariable).
    if (op.kind != 's') {
        // Only writes are not barriers, so their seqs are recorded here in order; lane 0 keeps the
        // same order, so the front barrier is always the next one taken.
        m_coalesceFrom = op.seq + 1;
        m_barriers.push_back(op.seq);
    }
    // A movie that never comes up must not make the queue grow without end.
    constexpr int MaxPending = 1000000;
    // At the limit, each new op first drops the op that would be sent next, so the queue stops
    // growing; the drop is logged once per movie.
    if (queued() >= MaxPending) {
        if (!m_overflowLogged)
            klog(ClientLog::Critical, QStringLiteral("WebPlayer: movie not ready, dropping queued operations"));
        m_overflowLogged = true;
        takeNext(nextLane());
    }
    Lane &lane = m_lanes[laneNo];
    lane.ops.push_back(std::move(op));
    // backSeq counts every push to the lane; setVariable uses it to find its op again.
    ++lane.backSeq;
    scheduleFlush();
}

int WebMoviePlayer::nextLane() const
{
    // Lane 1 goes first unless a barrier queued before its front is still waiting.
    const Lane &fast = m_lanes[1];
    // For example, lane 1's front at seq 9 with a barrier at seq 6 still queued gives lane 0 until
    // that barrier is taken; the result is -1 when both lanes are empty.
    if (!fast.ops.empty() && (m_barriers.empty() || fast.ops.front().seq < m_barriers.front()))
        return 1;
    return m_lanes[0].ops.empty() ? -1 : 0;
}

WebMoviePlayer::Op WebMoviePlayer::takeNext(int laneNo)
{
    // The lane must not be empty; callers pass a lane from nextLane.
    Lane &lane = m_lanes[laneNo];
    Op op = std::move(lane.ops.front());
    lane.ops.pop_front();
    ++lane.frontSeq;
    if (op.kind != 's')
        m_barriers.pop_front();
    return op;
}

void WebMoviePlayer::scheduleFlush()
{
    // At most one flush waits in the event loop, and nothing is sent before the shim is ready;
    // init calls this again.
    if (m_flushScheduled || !m_shimReady)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &WebMoviePlayer::flush);
}

void WebMoviePlayer::flush()
{
    m_flushScheduled = false;
    if (!m_view || !m_shimReady)
        return;
    // At most two scripts are sent before their answers return; each answer lowers the count and
    // schedules the next flush.
    constexpr int MaxInFlight = 2;
    const quint64 generation = m_generation;
    QPointer<WebMoviePlayer> self(this);
    for (int laneNo = nextLane(); laneNo >= 0 && m_inFlight < MaxInFlight; laneNo = nextLane()) {
        // A read needs its own result, so it goes out as a single korvelGet call.
        if (m_lanes[laneNo].ops.front().kind == 'r') {
            Op op = takeNext(laneNo);
            ++m_inFlight;
            m_view->page()->runJavaScript(
                QStringLiteral("korvelGet(%1)").arg(jsString(op.a)), QWebEngineScript::MainWorld,
                [self, generation, done = std::move(op.done)](const QVariant &v) {
                    if (!self || self->m_generation != generation)
                        return;
                    --self->m_inFlight;
                    if (done)
                        done(v.toString());
                    self->scheduleFlush();
                    if (self->queued() == 0 && self->m_inFlight == 0)
                        emit self->drained();
                });
            continue;
        }
        QString script;
        script.reserve(64 * qMin<int>(queued(), m_maxBatch) + 32);
        script += QLatin1String("korvelBatch([");
        int count = 0;
        // A batch ends at m_maxBatch ops, at a read, or when both lanes are empty. It is flat
        // triples of kind, a and b, matching korvelBatch's step of three. For example,
        // ["s","_level0.x","5","c","_level0","3"].
        for (; laneNo >= 0 && count < m_maxBatch && m_lanes[laneNo].ops.front().kind != 'r';
             laneNo = nextLane()) {
            const Op op = takeNext(laneNo);
            if (count)
                script += ',';
            script += '"';
            script += QLatin1Char(op.kind);
            script += QLatin1String("\",");
            script += jsString(op.a);
            script += ',';
            if (op.kind == 's')
                script += jsString(op.b);
            else
                script += op.b; // a number
            // The observer sees each write when it is sent, after coalescing, not when it is
            // queued.
            if (op.kind == 's' && m_writeObserver)
                m_writeObserver(op.a, op.b);
            ++count;
        }
        script += QLatin1String("])");
        ++m_inFlight;
        m_view->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                      [self, generation](const QVariant &v) {
                                          if (!self || self->m_generation != generation)
                                              return;
                                          --self->m_inFlight;
                                          const QString error = v.toString();
                                          if (!error.isEmpty())
                                              klog(ClientLog::Critical, QStringLiteral("WebPlayer: ") + error);
                                          self->scheduleFlush();
                                          // drained fires once everything queued has been sent and
                                          // answered.
                                          if (self->queued() == 0 && self->m_inFlight == 0)
                                              emit self->drained();
                                      });
    }
}

void WebMoviePlayer::setReadyState(int state)
{
    // Listeners hear only changes; setMovie and recreate set 0, page data sets 2, shim start sets
    // 3 and shim init sets 4.
    if (state == m_readyState)
        return;
    m_readyState = state;
    emit readyStateChange(state);
}

void WebMoviePlayer::onShimEvent(const QString &what, const QString &arg)
{
    klog(ClientLog::Debug, QStringLiteral("WebPlayer: shim %1 %2").arg(what, scrubbed(arg)));
    if (what == QLatin1String("start")) {
        setReadyState(3);
    } else if (what == QLatin1String("init")) {
        // The memory measured here is the baseline for pageGrowthKb.
        m_pageBaselineKb = renderProcessKb(m_view ? m_view->page()->renderProcessPid() : 0);
        // Queued operations start flowing only from here, when the schema movie has replaced the
        // shim in level 0.
        m_shimReady = true;
        setReadyState(4);
        scheduleFlush();
    }
}

void WebMoviePlayer::onPageEvent(const QString &what, const QString &detail)
{
    if (what == QLatin1String("ready")) {
        m_pageReady = true;
        startPage();
    } else if (what == QLatin1String("engine")) {
        klog(ClientLog::Debug, QStringLiteral("WebPlayer: engine ready"));
    } else if (what == QLatin1String("error")) {
        // An error before any movie only marks the page as failed, so the next setMovie builds a
        // new view.
        if (!m_viewUsed) {
            klog(ClientLog::Standard, QStringLiteral("WebPlayer: page error before a movie: ")
                                          + WebPlayerPage::foldedLine(detail));
            m_pageFailed = true;
            return;
        }
        klog(ClientLog::Critical, QStringLiteral("WebPlayer: page error: ") + WebPlayerPage::foldedLine(detail));
        emit movieError(detail);
        reportFailure(QStringLiteral("script error: ") + WebPlayerPage::foldedLine(detail));
    } else if (what == QLatin1String("data")) {
        setReadyState(2);
    }
}

void WebMoviePlayer::onFsCommand(const QString &command, const QString &args)
{
    // Command arguments pass through swfrewrite::restoreLevelLiteral before listeners get them.
    emit fsCommand(command, swfrewrite::restoreLevelLiteral(args));
}
