#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class ClientLog;
class MessageReader;
class MoviePlayer;
class PackageSender;

// One status display announced by the movie: a concentrator, the multiplexer, a
// server or the list of connected clients, with the movie elements that show it.
// The level is kept in one byte: an element on a level above 255 never matches its
// level again.
struct StatusEntry
{
    enum Kind { Concentrator = 0, Multiplexer = 1, Server = 2, Clients = 3 };

    Kind kind = Concentrator;
    uint8_t level = 0;
    bool current = true;
    bool held = false;
    bool sideA = true;          // concentrator, server
    uint8_t number = 0;         // concentrator number
    uint8_t state = 0;          // concentrator, server
    uint8_t position = 0;       // multiplexer
    uint8_t clientCount = 0;    // clients

    QString address;            // concentrator
    QString firstAddress;       // server
    QString secondAddress;      // server
    QStringList clientNames;    // clients: 256 names

    QString statePath;          // concentrator, server
    QString addressPath;        // concentrator
    QString firstAddressPath;   // server
    QString secondAddressPath;  // server
    QString positionPath;       // multiplexer
    QString countPath;          // clients
    QString namePath;           // clients

    bool onLevel(int l) const { return int(level) == l; }
};

// The system status of the SCADA installation shown in schema movies: status entries
// announced by '#' elements, subscriptions ('s','r' family, 'u','a'), the server's
// 's','u' updates, and the pushes into the movie for loaded or held levels.
class SystemStatus
{
public:
    explicit SystemStatus(ClientLog &log);

    void setSender(PackageSender *sender) { m_sender = sender; }
    void setPlayer(MoviePlayer *player) { m_player = player; }

    // The movie command "senddata" for an element whose last segment starts with '#'.
    // Returns false (and changes nothing) when the element's level is not a number.
    bool announceStatusElement(const QString &path);

    // Message 's' (the reader stands after the type byte).
    void handleMessage(MessageReader &reader);

    void levelLoaded(int level);
    void levelHeld(int level);
    void levelDropped(int level);
    void clearStatus() { m_entries.clear(); }

    void pushStatus(const StatusEntry &entry);

    const std::vector<StatusEntry> &entries() const { return m_entries; }

private:
    void subscribe(char family);
    void set(const QString &path, const char *suffix, const QString &value);
    StatusEntry &add(StatusEntry::Kind kind, int level);

    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    MoviePlayer *m_player = nullptr;
    std::vector<StatusEntry> m_entries;
};
