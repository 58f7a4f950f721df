#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class SimServer;

// Client commands ('c'): the files that schema movies save on the server and open
// again. A client sends 'c' with three strings: "savefile:flash", a key and the content
// (kept under the key), or "openfile:flash", a key and the name of a movie variable;
// the server answers the latter with 'c', "openfile:flash", that variable and the
// content kept under the key (empty when there is none). The server can also ask a
// client's movie to refresh itself ('c' "refresh:flash").
//
// Files live in memory, and with a folder set also there as KEY.cfg (read back when
// not in memory). Keys name files, so only 1 to 100 letters, digits, '_', '-' and '.'
// are accepted, not starting with '.'; others are refused and logged.
class SimFlashFiles : public QObject
{
    Q_OBJECT
public:
    explicit SimFlashFiles(SimServer &server);

    // Folder for the files; empty keeps them in memory only. False when it cannot be
    // created.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }

    static bool validKey(const QString &key);
    bool store(const QString &key, const QString &content);
    // The content kept under the key; nothing when there is none.
    std::optional<QString> file(const QString &key) const;
    void clear() { m_files.clear(); }

    // 'c' "refresh:flash" to one client.
    bool sendRefresh(int clientId);

private:
    QString pathOf(const QString &key) const;

    SimServer &m_server;
    QString m_folder;
    QHash<QString, QString> m_files;
};
