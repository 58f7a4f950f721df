/*
 * Serves the 'c' client commands that save and open schema movie files by key, logging every
 * outcome. store() writes through to disk first when a folder is set and updates memory only after
 * the disk write commits; file() prefers memory and falls back to the folder. An opening request
 * always gets an answer, with empty content when nothing is found or the key is invalid.
 */
#include "sim/SimFlashFiles.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

SimFlashFiles::SimFlashFiles(SimServer &server) : QObject(&server), m_server(server)
{
    // All three strings are read before the verb is checked, so each verb sees the same layout.
    server.setHandler("c", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        const QString verb = r.readString();
        const QString key = r.readString();
        const QString content = r.readString();
        const int id = s.id;
        if (verb == QLatin1String("savefile:flash")) {
            if (store(key, content))
                m_server.log().info(QStringLiteral("client %1 saves movie file \"%2\" (%3 characters)").arg(id).arg(key).arg(content.size()));
            else
                m_server.log().info(QStringLiteral("client %1: movie file \"%2\" not saved: %3").arg(id).arg(key,
                    validKey(key) ? QStringLiteral("cannot write it") : QStringLiteral("not a valid file key")));
        } else if (verb == QLatin1String("openfile:flash")) {
            // The third string names the movie variable that receives the content.
            const std::optional<QString> f = validKey(key) ? file(key) : std::nullopt;
            m_server.log().info(QStringLiteral("client %1 opens movie file \"%2\" into %3%4").arg(id).arg(key, content,
                f ? QString() : QStringLiteral(" (no such file: empty)")));
            m_server.send(id, SimMessages::clientOpenFile(content, f.value_or(QString())));
        } else {
            m_server.log().info(QStringLiteral("client %1: client command \"%2\" not known").arg(id).arg(verb));
        }
    });
}

bool SimFlashFiles::validKey(const QString &key)
{
    // Only ASCII letters and digits plus '_', '-' and '.' pass, with no leading dot, so no path
    // separator can appear; e.g. "../x" fails, "a..b" passes.
    if (key.isEmpty() || key.size() > 100 || key.startsWith(u'.'))
        return false;
    for (QChar c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-' && c != u'.')
            return false;
    return true;
}

bool SimFlashFiles::setFolder(const QString &folder)
{
    // An empty folder means memory only and always succeeds; on failure the old folder is kept.
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        return false;
    m_folder = folder;
    return true;
}

QString SimFlashFiles::pathOf(const QString &key) const { return QDir(m_folder).filePath(key + QStringLiteral(".cfg")); }

bool SimFlashFiles::store(const QString &key, const QString &content)
{
    if (!validKey(key))
        return false;
    if (!m_folder.isEmpty()) {
        QSaveFile f(pathOf(key));
        const QByteArray bytes = content.toUtf8();
        // QSaveFile replaces the file only on commit, and memory is untouched when any step fails,
        // so memory never holds content that the folder rejected.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            m_server.log().error(QStringLiteral("%1: %2").arg(pathOf(key), f.errorString()));
            return false;
        }
    }
    m_files.insert(key, content);
    return true;
}

std::optional<QString> SimFlashFiles::file(const QString &key) const
{
    auto it = m_files.constFind(key);
    if (it != m_files.constEnd())
        return *it;
    if (m_folder.isEmpty() || !validKey(key))
        return std::nullopt;
    // A file read from disk is not copied into memory, so each open reads it again as UTF-8.
    QFile f(pathOf(key));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(f.readAll());
}

bool SimFlashFiles::sendRefresh(int clientId)
{
    return m_server.send(clientId, SimMessages::clientCommand(QStringLiteral("refresh:flash")));
}
