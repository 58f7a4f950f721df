/*
 * Keeps the server's schema list and turns a chosen schema into a movie load plus a 'W','S','e'
 * request. configure() and prepareSchemaLocation() settle the location pattern. handleMessage()
 * stores each list and, for the first one after configure() or linkLost(), loads the pending
 * currentSchemaName. loadSchema() resets the host and unloads the old data before loadMovie()
 * picks the gateway, a drive or a path as the movie's address.
 */
#include "schema/SelectSchemaUnit.h"

#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/SessionState.h"
#include "schema/DriveMapper.h"
#include "schema/MoviePlayer.h"
#include "schema/SchemaHost.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>

namespace {

const QString DefaultStartupMovie = QStringLiteral("korvel.swf");

// Any text containing "://" counts as a web address; only such locations keep their backslashes in
// loadMovie().
bool isWebAddress(const QString &location) { return location.contains(QLatin1String("://")); }

// A location ending in neither separator gets the separators it uses appended.
QString withTrailingSeparator(QString v)
{
    // Example: "\\srv\web" gains "\" and "srv/web" gains "/"; a pattern with neither separator,
    // such as "schemas", stays as it is.
    if (!v.isEmpty() && !v.endsWith(u'/') && !v.endsWith(u'\\')) {
        if (v.contains(u'\\'))
            v += u'\\';
        if (v.contains(u'/'))
            v += u'/';
    }
    return v;
}

} // namespace

SchemaList::SchemaList(ClientLog &log, Configuration &config, const LinkInfo *link, QObject *parent)
    : QObject(parent), m_log(log), m_config(config), m_link(link)
{
}

void SchemaList::configure()
{
    currentSchemaName = m_config.DefaultSchema;
    schemaLocationPattern = m_config.PathToSchemas;
}

QString SchemaList::serverAddress() const { return m_link ? m_link->serverAddress : m_serverAddress; }

QString SchemaList::schemaLocation() const
{
    QString location = schemaLocationPattern;
    const QString address = serverAddress();
    if (!address.isEmpty())
        location.replace(QLatin1String("$IP$"), address);
    return location;
}

void SchemaList::prepareSchemaLocation(const QString &socketAddress)
{
    // Without the web gateway an empty or one-letter pattern names a drive letter ("T" when empty)
    // mapped to the server's "web" share; with the gateway a pattern of at most one character is
    // left untouched.
    if (!m_config.WebServer && schemaLocationPattern.size() <= 1) {
        if (schemaLocationPattern.isEmpty())
            schemaLocationPattern = QStringLiteral("T");
        const QString share = QStringLiteral("\\\\") + socketAddress + QStringLiteral("\\web");
        // Without a mapper the result is ENOSYS; either way it is only logged and the function
        // carries on.
        const int result = m_mapper
            ? m_mapper->mapDrive(schemaLocationPattern.at(0), share, m_config.WebServer_UserName, m_config.WebServer_Password)
            : ENOSYS;
        m_log.log(0, QStringLiteral("Mapping result: ") + QString::number(result));
    } else if (schemaLocationPattern.size() > 1) {
        schemaLocationPattern = withTrailingSeparator(schemaLocationPattern);
    }
    // Written back in every branch, so PathToSchemas ends up holding the drive letter or the
    // separator-terminated path.
    m_config.PathToSchemas = schemaLocationPattern;
}

QString SchemaList::startupMoviePath(const QString &configured, const QString &workingDirectory, ClientLog &log)
{
    const QDir wd(workingDirectory);
    auto local = [](QString p) { return p.replace(u'\\', u'/'); };
    QString result = configured;
    QString candidate = configured;
    bool fellBack = false;
    // The configured name is checked relative to the working directory with backslashes as
    // slashes; when empty or missing the default movie is tried, logged unless the configured file
    // name already is the default.
    if (configured.isEmpty() || !QFileInfo::exists(wd.filePath(local(configured)))) {
        candidate = DefaultStartupMovie;
        fellBack = true;
        if (QFileInfo(local(configured)).fileName() != DefaultStartupMovie)
            log.log(0, QStringLiteral("file %1 not found, using %2").arg(configured, DefaultStartupMovie));
    }
    // A leading separator is dropped so the candidate joins the working directory instead of
    // replacing it.
    if (candidate.startsWith(u'\\') || candidate.startsWith(u'/'))
        candidate.remove(0, 1);
    const QString path = wd.filePath(local(candidate));
    // The joined path is returned only when that file exists; otherwise the configured text comes
    // back unchanged, e.g. a missing "x.swf" with no default present yields "x.swf".
    if (QFileInfo::exists(path))
        result = path;
    else if (fellBack)
        log.log(0, QStringLiteral("file %1 not found").arg(path));
    return result;
}

void SchemaList::requestList()
{
    if (m_sender)
        m_sender->sendPackage(MessageWriter{'W', 'S', 'f'});
}

void SchemaList::handleMessage(MessageReader &r)
{
    // Only the list ('l') is handled: a word count, then id, display name and file name per
    // record, then the preferred index.
    if (r.readChar() != 'l')
        return;
    const int count = r.readWord();
    QVector<SchemaRecord> records;
    for (int i = 0; i < count; ++i) {
        SchemaRecord rec;
        rec.schemaId = r.readInt();
        rec.displayName = r.readString();
        rec.fileName = r.readString();
        records.append(std::move(rec));
    }
    const int preferredIndex = r.readInt();

    m_records = std::move(records);
    const bool known = std::any_of(m_records.cbegin(), m_records.cend(),
                                   [this](const SchemaRecord &rec) { return rec.fileName == currentSchemaName; });
    // A current name the server does not list is appended with id -2 and no display name, so
    // loadSchemaByName() finds it while listedRecords() hides it.
    if (!known)
        m_records.append(SchemaRecord{-2, QString(), currentSchemaName});
    emit listChanged();

    // Cleared at the end, so only the first list after configure() or linkLost() loads a schema;
    // later lists just replace the records.
    if (currentSchemaName.isEmpty())
        return;
    const QString name = currentSchemaName;
    emit automaticLoadStarting();
    // -1 asks for the schema by name, an index in range picks that record, anything else is logged
    // and loaded by name.
    if (preferredIndex == -1) {
        loadSchemaByName(name, true);
    } else if (preferredIndex >= 0 && preferredIndex < m_records.size()) {
        loadSchema(preferredIndex, true);
    } else {
        m_log.log(1, QStringLiteral("schema list: preferred index %1 not in the list, loading %2").arg(preferredIndex).arg(name));
        loadSchemaByName(name, true);
    }
    currentSchemaName.clear();
}

QVector<int> SchemaList::listedRecords() const
{
    QVector<int> rows;
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records.at(i).displayName.isEmpty())
            rows.append(i);
    }
    return rows;
}

void SchemaList::loadSchemaByName(const QString &name, bool withMovie)
{
    // Matching ignores case; no match leaves -1, which loadSchema() turns into a request for
    // schema -1 with no movie.
    int index = -1;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).fileName.compare(name, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    loadSchema(index, withMovie);
}

void SchemaList::sendSchemaRequest(int schemaId)
{
    if (m_sender)
        m_sender->sendPackage(MessageWriter{'W', 'S', 'e'}.writeInt(schemaId));
}

void SchemaList::loadSchema(int index, bool withMovie)
{
    if (index < -1 || index >= m_records.size()) {
        m_log.log(1, QStringLiteral("schema index %1 not in the list").arg(index));
        return;
    }
    // loadingReset() runs even when the connection is down; without a host or a connection nothing
    // else happens.
    if (m_host)
        m_host->loadingReset();
    if (!m_host || !m_host->connectionUp())
        return;
    emit hideSelection();
    m_host->unloadSchemaData();
    if (index == -1) {
        m_currentSchema.reset();
        sendSchemaRequest(-1);
        return;
    }
    const SchemaRecord record = m_records.at(index);
    m_currentSchema = record;
    if (withMovie)
        loadMovie(record.fileName);
    sendSchemaRequest(record.schemaId);
}

QString SchemaList::gatewayAddress(const QString &fileName, bool masked) const
{
    const QString user = m_host ? m_host->storedUser() : QString();
    const QString password = m_host ? m_host->storedPassword() : QString();
    // User, password and file name are percent-encoded; without a host the credentials are empty.
    auto enc = [](const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    return QStringLiteral("http://") + serverAddress() + QStringLiteral("/realflash.cgi?login=") + enc(user)
        + QStringLiteral("&pw=") + (masked ? QStringLiteral("****") : enc(password)) + QStringLiteral("&schema=")
        + enc(fileName);
}

QString SchemaList::driveSchemaFolder(QChar letter) const
{
    const QString root = m_mapper ? m_mapper->driveRoot(letter) : QString(letter) + u':';
    return root + QStringLiteral("/schemas/");
}

void SchemaList::loadMovie(const QString &fileName)
{
    if (!m_player)
        return;
    auto recreate = [this] {
        m_player->recreate();
        if (m_host)
            m_player->setBGColor(m_host->backgroundColor());
    };
    // Through the gateway the movie goes into level 0 of the running player without recreate(),
    // the address is also handed to the desktop opener, and only the masked address is logged.
    if (m_config.WebServer) {
        const QString address = gatewayAddress(fileName, false);
        m_player->loadMovie(0, address);
        if (m_opener)
            m_opener->openUrl(QUrl(address));
        m_log.log(1, QStringLiteral("Loading Flash: ") + gatewayAddress(fileName, true));
        return;
    }
    QString location = schemaLocation();
    if (location.size() == 1) {
        const QString path = driveSchemaFolder(location.at(0)) + fileName + QStringLiteral(".swf");
        // A missing file only shows a message to the operator; the movie is still set.
        if (!QFileInfo::exists(path) && m_host)
            m_host->showMessage(QStringLiteral("Schema \"") + path + QStringLiteral("\" does not exist!"));
        recreate();
        m_player->setMovie(path);
    } else {
        // File and share locations use forward slashes, e.g. "\\srv\web\" and "plant" give
        // "//srv/web/plant.swf"; web addresses are kept as they are.
        if (!isWebAddress(location))
            location.replace(u'\\', u'/');
        recreate();
        m_player->setMovie(location + fileName + QStringLiteral(".swf"));
    }
    m_log.log(1, QStringLiteral("Loading Flash: ") + m_player->movie());
}

void SchemaList::clearList()
{
    m_records.clear();
    emit listChanged();
    emit hideSelection();
}

void SchemaList::resetCurrentSchemaName() { currentSchemaName = m_config.DefaultSchema; }
