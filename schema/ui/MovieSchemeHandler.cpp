#include "schema/ui/MovieSchemeHandler.h"

#include "app/ClientLog.h"
#include "schema/SwfLevelRewrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>

namespace {

// When non-empty, runtimeDirectory returns this instead of searching; set through
// setRuntimeDirectory and shared by all callers.
QString g_runtimeDir;

} // namespace

QString MovieSchemeHandler::scrubbed(const QString &address)
{
    return ClientLog::maskedAddress(address);
}

// ---- MovieSchemeHandler ---------------------------------------------------------------

MovieSchemeHandler::MovieSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_network(new QNetworkAccessManager(this))
{
    // A redirect from https to plain http is not followed; the reply then ends with an error and
    // the movie fetch fails.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

MovieSchemeHandler *MovieSchemeHandler::instance()
{
    // The QPointer goes null if the handler is destroyed, so the next call builds and installs a
    // new one; the application object owns it.
    static QPointer<MovieSchemeHandler> handler;
    if (!handler) {
        handler = new MovieSchemeHandler(QCoreApplication::instance());
        // Only pages of the default profile reach this handler, so player views must use that
        // profile.
        QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(Scheme, handler);
    }
    return handler;
}

QString MovieSchemeHandler::addLocation(const Location &location)
{
    // The serial followed by eight zero-padded hex digits of a random number. For example, serial
    // 3 with random 0x1a2b gives "300001a2b". The serial keeps tokens unique; the random part
    // keeps a token from following from its serial alone.
    const QString token = QStringLiteral("%1%2")
                              .arg(++m_serial)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_locations.insert(token, location);
    return token;
}

QString MovieSchemeHandler::addPage(const QByteArray &html)
{
    // Page tokens start with "p" and share the serial counter with location tokens; they live in
    // their own hash until dropPage removes them.
    const QString token = QStringLiteral("p%1%2")
                              .arg(++m_serial)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_pages.insert(token, html);
    return token;
}

QString MovieSchemeHandler::runtimeDirectory()
{
    if (!g_runtimeDir.isEmpty())
        return g_runtimeDir;
    // The first candidate that holds ruffle/ruffle.js wins, in the order build folder, one and two
    // levels up, then the installed share folder.
    const QString app = QCoreApplication::applicationDirPath();
    // Beside the program in a build folder; <prefix>/share/korvel/web when installed.
    for (const QString &candidate : {app + "/web", app + "/../web", app + "/../../web", app + "/../share/korvel/web"})
        if (QFileInfo::exists(candidate + "/ruffle/ruffle.js"))
            return QDir(candidate).absolutePath();
    // Returned even when it holds no runtime, so setMovie's existence check reports the missing
    // files in this folder.
    return app + "/web";
}

void MovieSchemeHandler::setRuntimeDirectory(const QString &dir) { g_runtimeDir = dir; }

void MovieSchemeHandler::replyBytes(QWebEngineUrlRequestJob *job, const QByteArray &mime,
                                    const QByteArray &data)
{
    // The buffer is a child of the job, so it is freed with the job; it must be open for reading
    // before reply() takes it.
    auto *buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}

void MovieSchemeHandler::serveMovieData(QWebEngineUrlRequestJob *job, const QString &token,
                                        const QString &file, const QByteArray &data)
{
    // A rewrite error is only logged; r.data is served either way, and r.rewritten goes out with
    // movieServed.
    const swfrewrite::Result r = swfrewrite::rewriteLevelLiterals(data);
    if (!r.error.isEmpty())
        klog(ClientLog::Standard, QStringLiteral("WebPlayer: %1: %2").arg(scrubbed(file), r.error));
    replyBytes(job, "application/x-shockwave-flash", r.data);
    // Runtime .swf files (shim, anchor) also come through here with an empty token.
    emit movieServed(token, file, r.rewritten);
}

void MovieSchemeHandler::serveFile(QWebEngineUrlRequestJob *job, const QString &path, const QString &token,
                                   const QString &file)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        klog(ClientLog::Critical, QStringLiteral("WebPlayer: cannot read %1").arg(path));
        // Only requests with a token (movies) raise movieFailed; unreadable runtime files are only
        // logged.
        if (!token.isEmpty())
            emit movieFailed(token, file, QStringLiteral("cannot read ") + path);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray data = f.readAll();
    // A movie is recognised by its .swf extension or by the uncompressed (FWS) or zlib-compressed
    // (CWS) SWF signature, so movies with other extensions are rewritten too.
    if (path.endsWith(QLatin1String(".swf"), Qt::CaseInsensitive) || data.startsWith("FWS")
        || data.startsWith("CWS")) {
        serveMovieData(job, token, file, data);
        return;
    }
    QByteArray mime = "application/octet-stream";
    // .js, .wasm and .html get fixed types; the browser's streaming WebAssembly compile needs
    // application/wasm. These comparisons are case-sensitive, unlike the .swf test above.
    if (path.endsWith(QLatin1String(".js")))
        mime = "text/javascript";
    else if (path.endsWith(QLatin1String(".wasm")))
        mime = "application/wasm";
    else if (path.endsWith(QLatin1String(".html")))
        mime = "text/html";
    else
        mime = QMimeDatabase().mimeTypeForFileNameAndData(path, data).name().toLatin1();
    replyBytes(job, mime, data);
}

void MovieSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    // Any host other than "player" is refused.
    if (url.host() != QLatin1String(Host)) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    const QString path = url.path();
    if (path == QLatin1String("/qwebchannel.js")) {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!f.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        replyBytes(job, "text/javascript", f.readAll());
        return;
    }
    if (path.startsWith(QLatin1String("/page/")) && path.endsWith(QLatin1String(".html"))) {
        // Cuts off the 6-character "/page/" prefix and the 5-character ".html" suffix. For
        // example, "/page/p1abc.html" (16 characters) gives mid(6, 5) = "p1abc".
        const QString token = path.mid(6, path.size() - 11);
        const auto it = m_pages.constFind(token);
        if (it == m_pages.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        replyBytes(job, "text/html", *it);
        return;
    }
    if (path.startsWith(QLatin1String("/ruffle/"))) {
        const QString name = path.mid(8);
        // Only plain names directly inside ruffle/ are served: no subfolders, nothing starting
        // with a dot, and not the folder itself.
        if (name.isEmpty() || name.contains('/') || name.startsWith('.')) {
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        }
        serveFile(job, runtimeDirectory() + "/ruffle/" + name, QString(), QString());
        return;
    }
    if (path.startsWith(QLatin1String("/m/"))) {
        // For example, "/m/3ab/sub/x.swf" has its slash at 6, giving token "3ab" and rel
        // "sub/x.swf". With "/m/3ab" there is no slash, so rel stays empty and the request fails
        // below.
        const qsizetype slash = path.indexOf('/', 3);
        const QString token = path.mid(3, slash < 0 ? -1 : slash - 3);
        const QString rel = slash < 0 ? QString() : path.mid(slash + 1);
        const auto it = m_locations.constFind(token);
        if (it == m_locations.constEnd() || rel.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The shim and anchor are served under every valid token, so they sit in the same folder
        // as the movie. The movie's relative addresses then resolve against that token.
        if (rel == QLatin1String(ShimName)) {
            serveFile(job, runtimeDirectory() + "/shim.swf", QString(), QString());
            return;
        }
        if (rel == QLatin1String(AnchorName)) {
            serveFile(job, runtimeDirectory() + "/anchor.swf", QString(), QString());
            return;
        }
        const Location loc = *it;
        if (!loc.remote) {
            // The token and rel are passed along so a read failure is reported as a movieFailed
            // for this movie.
            serveFile(job, QDir::cleanPath(loc.base + rel), token, rel);
            return;
        }
        QString relWithQuery = rel;
        // The query holds the web gateway parameters; taken fully encoded, it reaches the server
        // unchanged.
        if (url.hasQuery())
            relWithQuery += '?' + url.query(QUrl::FullyEncoded);
        const QUrl target = QUrl(loc.base).resolved(QUrl(relWithQuery));
        QNetworkReply *reply = m_network->get(QNetworkRequest(target));
        // The job can be destroyed before the reply finishes. Its destroyed signal aborts the
        // fetch, and the guard then turns null, so the finished handler only frees the reply.
        QPointer<QWebEngineUrlRequestJob> guard(job);
        connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
        connect(reply, &QNetworkReply::finished, this, [this, reply, guard, token, relWithQuery, target] {
            reply->deleteLater();
            if (!guard)
                return;
            if (reply->error() != QNetworkReply::NoError) {
                const QString reason = QStringLiteral("%1: %2").arg(scrubbed(target.toString()),
                                                                    reply->errorString());
                klog(ClientLog::Critical, QStringLiteral("WebPlayer: cannot fetch ") + reason);
                emit movieFailed(token, relWithQuery, reason);
                guard->fail(QWebEngineUrlRequestJob::RequestFailed);
                return;
            }
            // Anything fetched remotely is treated as a movie, whatever its content type, and
            // always goes through the rewrite.
            serveMovieData(guard, token, relWithQuery, reply->readAll());
        });
        return;
    }
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

