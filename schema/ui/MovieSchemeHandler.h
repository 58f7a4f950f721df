#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

class QNetworkAccessManager;
class QWebEngineUrlRequestJob;

// Serves everything the web player's page loads, under korvel://player/:
//   page/<token>.html         the page of one player instance (made from its settings)
//   qwebchannel.js            Qt's web channel client
//   ruffle/<file>             the Ruffle runtime from the runtime directory
//   m/<token>/korvel-shim.swf the shim movie
//   m/<token>/korvel-anchor.swf the anchor level the shim loads first
//   m/<token>/<relative>      a movie (or any file) relative to the location the token
//                             stands for: a folder, or a web address fetched through
//                             QNetworkAccessManager (so the web gateway works too)
// Movies pass through the "_level" literal rewrite on their way.
class MovieSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static constexpr const char *Scheme = "korvel";
    static constexpr const char *Host = "player";
    static constexpr const char *ShimName = "korvel-shim.swf";
    static constexpr const char *AnchorName = "korvel-anchor.swf";

    struct Location
    {
        QString base;    // folder path ending in '/', or a web address ending in '/'
        bool remote = false;
    };

    static MovieSchemeHandler *instance(); // installed on the default profile on first use

    // A new token for a location; tokens live as long as the process.
    QString addLocation(const Location &location);
    QString addPage(const QByteArray &html);
    void dropPage(const QString &token) { m_pages.remove(token); }

    // The address with the web gateway's password masked, for log lines.
    static QString scrubbed(const QString &address);
    static QString runtimeDirectory();
    static void setRuntimeDirectory(const QString &dir);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

signals:
    // A movie was served: its address (without query) and how many literals were changed.
    void movieServed(const QString &token, const QString &file, int rewritten);
    void movieFailed(const QString &token, const QString &file, const QString &reason);

private:
    explicit MovieSchemeHandler(QObject *parent);
    void replyBytes(QWebEngineUrlRequestJob *job, const QByteArray &mime, const QByteArray &data);
    void serveMovieData(QWebEngineUrlRequestJob *job, const QString &token, const QString &file,
                        const QByteArray &data);
    void serveFile(QWebEngineUrlRequestJob *job, const QString &path, const QString &token,
                   const QString &file);

    QHash<QString, Location> m_locations;
    QHash<QString, QByteArray> m_pages;
    QNetworkAccessManager *m_network = nullptr;
    quint64 m_serial = 0;
};
