#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

class ClientLog;
class DesktopOpener;
class DriveMapper;
class MessageReader;
class MoviePlayer;
class PackageSender;
class SchemaHost;
struct Configuration;
struct LinkInfo;

// One schema of the server's list.
struct SchemaRecord
{
    int schemaId = -1;      // sent back in 'W','S','e'; -2 for the record the client adds
    QString displayName;    // listed in the selection window when not empty
    QString fileName;       // movie file name without ".swf"; the key for loading by name
    bool operator==(const SchemaRecord &) const = default;
};

// The schema list, the movie locations and the load sequence of a schema.
class SchemaList : public QObject
{
    Q_OBJECT
public:
    // With link info, the server address and the schema location are those the link
    // derived for the server in use; without, setServerAddress() gives them.
    SchemaList(ClientLog &log, Configuration &config, const LinkInfo *link = nullptr, QObject *parent = nullptr);

    void setSender(PackageSender *sender) { m_sender = sender; }
    void setPlayer(MoviePlayer *player) { m_player = player; }
    void setHost(SchemaHost *host) { m_host = host; }
    void setDesktopOpener(DesktopOpener *opener) { m_opener = opener; }
    void setDriveMapper(DriveMapper *mapper) { m_mapper = mapper; }

    // After the configuration is read: currentSchemaName = DefaultSchema and the
    // location pattern from PathToSchemas.
    void configure();
    // Right after the configuration is read (and logged): maps a one-letter location
    // as a drive (logs "Mapping result: "), or applies the trailing-separator rule.
    // The resulting pattern is written back to the configuration's PathToSchemas.
    void prepareSchemaLocation(const QString &socketAddress);
    // Without link info: each connection attempt sets the server address.
    void setServerAddress(const QString &address) { m_serverAddress = address; }
    QString serverAddress() const;
    // schemaLocationPattern with "$IP$" replaced by the server address.
    QString schemaLocation() const;

    // The movie shown at start-up, from StartupSWF.
    static QString startupMoviePath(const QString &configured, const QString &workingDirectory, ClientLog &log);

    // 'W','S','f'.
    void requestList();
    // 'W','S' from the server (the reader stands after 'W','S').
    void handleMessage(MessageReader &reader);

    void loadSchemaByName(const QString &name, bool withMovie);
    void loadSchema(int index, bool withMovie);
    void loadMovie(const QString &fileName);

    // The link-loss reset: list emptied and selection hidden (clearList), and
    // currentSchemaName back to DefaultSchema (resetCurrentSchemaName).
    void clearList();
    void resetCurrentSchemaName();
    void linkLost()
    {
        clearList();
        resetCurrentSchemaName();
    }
    // The schema button / F8.
    void showSchemaSelection() { emit selectionRequested(); }

    // The web gateway address; with masked true the password reads "****".
    QString gatewayAddress(const QString &fileName, bool masked) const;
    // Where a drive letter's schemas are ("<root>/schemas/").
    QString driveSchemaFolder(QChar letter) const;

    const QVector<SchemaRecord> &records() const { return m_records; }
    // Records shown in the selection window, as record indexes in list order.
    QVector<int> listedRecords() const;
    std::optional<SchemaRecord> currentSchema() const { return m_currentSchema; }

    QString currentSchemaName;
    QString schemaLocationPattern;

signals:
    void listChanged();
    // The first list after a (re)login is about to load its schema with the movie: the
    // client loads it itself, so the movie bridge starts afresh (the previous movie's
    // bindings go, the coming "loaded" is not a schema change of the movie's own).
    void automaticLoadStarting();
    void hideSelection();
    void selectionRequested();

private:
    void sendSchemaRequest(int schemaId);

    ClientLog &m_log;
    Configuration &m_config;
    const LinkInfo *m_link;
    QString m_serverAddress;
    PackageSender *m_sender = nullptr;
    MoviePlayer *m_player = nullptr;
    SchemaHost *m_host = nullptr;
    DesktopOpener *m_opener = nullptr;
    DriveMapper *m_mapper = nullptr;
    QVector<SchemaRecord> m_records;
    std::optional<SchemaRecord> m_currentSchema;
};
