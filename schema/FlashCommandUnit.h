#pragma once

#include <deque>

#include <QString>

class ClientLog;
class DesktopOpener;
class FlashFiles;
class FlashLevels;
class FlashSignalPort;
class MessageReader;
class MoviePlayer;
class PackageSender;
class SchemaHost;
class SchemaList;
class SystemStatus;

// The movie's commands (the player's fscommand notification) and the server's client
// commands for the movie ('c').
class FlashCommandBridge
{
public:
    FlashCommandBridge(ClientLog &log, FlashLevels &levels, SchemaList &schemas, FlashFiles &files,
                       SystemStatus &status);

    void setSender(PackageSender *sender) { m_sender = sender; }
    void setPlayer(MoviePlayer *player) { m_player = player; }
    void setHost(SchemaHost *host) { m_host = host; }
    void setSignalPort(FlashSignalPort *port) { m_port = port; }
    void setDesktopOpener(DesktopOpener *opener) { m_opener = opener; }

    // One movie command. senderClass names the player class in the log line.
    void FlashFSCommand(const QString &senderClass, const QString &command, const QString &args);

    // Whether the client acts on a movie command of this name (the names runCommand
    // knows, with the prefixes "sendINF", "savetoserver" and "openfromserver").
    static bool isKnownCommand(const QString &command);

    // Message 'c' (the reader stands after the type byte).
    void handleClientCommand(MessageReader &reader);

    // The title NAME of the last "loaded".
    QString schemaTitle() const { return m_schemaTitle; }

private:
    void runCommand(const QString &senderClass, const QString &command, const QString &args);
    void loaded(const QString &text);
    void setLevelValue(const char *what, const QString &errorName, const QString &args);
    void sendInfo(const QString &command, const QString &args);
    void openFile(const QString &args);
    void run(const QString &args);
    void sendClientCommand(const char *verb, const QString &key, const QString &content);

    struct Pending
    {
        QString senderClass, command, args;
    };
    std::deque<Pending> m_pending;
    bool m_running = false;

    ClientLog &m_log;
    FlashLevels &m_levels;
    SchemaList &m_schemas;
    FlashFiles &m_files;
    SystemStatus &m_status;
    PackageSender *m_sender = nullptr;
    MoviePlayer *m_player = nullptr;
    SchemaHost *m_host = nullptr;
    FlashSignalPort *m_port = nullptr;
    DesktopOpener *m_opener = nullptr;
    QString m_schemaTitle;
};
