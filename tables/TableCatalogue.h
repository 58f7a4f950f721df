#pragma once

#include "tables/TableClassUnit.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ClientLog;
class MessageReader;
class PackageSender;
class TASignal;
class groupClass;
struct ProtocolVersion;

// The client's list of the server's table definitions, in the order received, and the
// definition messages of the 'T' family:
//
//   'T','i'        clear the list
//   'T','l'        count (word), tables (readCatalogueTable); appended (protocol 3 and
//                  lower: the list is cleared first)
//   'T','r'        clear the list and ask again ('T','I') for the group chosen last
//
// and, client to server, 'T','I' (tables of a group), 'T','d' (delete) and 'T','h'
// (store a definition). Each message is parsed whole before the list changes: a
// truncated one changes nothing.
class TableCatalogue : public QObject
{
    Q_OBJECT
public:
    TableCatalogue(ClientLog &log, const ProtocolVersion &version, QObject *parent = nullptr);
    ~TableCatalogue() override;

    void setSender(PackageSender *sender) { m_sender = sender; }

    int count() const { return int(m_tables.size()); }
    ASignalTable &at(int index) { return *m_tables[size_t(index)]; }
    const ASignalTable &at(int index) const { return *m_tables[size_t(index)]; }
    // The last table with that identifier, null when none.
    ASignalTable *findById(qint32 id);
    int indexOfId(qint32 id) const;

    // Destroys every table (in order) and empties the list.
    void clear();
    // Appends a copy; returns its index.
    int append(const ASignalTable &table);

    // Rebuilds every table's StationsText: the names of the stations of the list that
    // occur among its columns, in list order, each followed by "; ".
    void rebuildStationsText(const groupClass &stations);
    static QString stationsTextOf(const ASignalTable &table, const groupClass &stations);

    // The single-signal table of an analog signal (identifier = number + 500000000):
    // the one in the list, else a new one appended. Returns its index.
    int singleSignalTable(const TASignal &signal, const QString &stationText);
    // The one-signal chart's table (not put into the list).
    static ASignalTable oneSignalChartTable(const TASignal &signal, const QString &stationName);

    // Messages to the server.
    void requestGroup(qint32 groupId);                      // 'T','I'; remembered for 'r'
    void deleteTable(qint32 id);                            // 'T','d'
    void storeDefinition(const ASignalTable &table, qint32 id);   // 'T','h'
    qint32 requestedGroup() const { return m_requestedGroup; }

    // 'T','i' / 'l' / 'r' (reader after the sub-type byte).
    void handleClear();
    void handleList(MessageReader &reader);
    void handleRefresh();

    // Dialog state shared with the windows.
    bool FirstShowing = true;
    int EditIndex = -1;
    bool NewTableOpened = false;

signals:
    // The list changed: refill the table list (stationsRebuilt: after an 'l' message,
    // StationsText should be rebuilt).
    void listChanged(bool afterList);

private:
    void send(const QByteArray &message);

    ClientLog &m_log;
    const ProtocolVersion &m_version;
    PackageSender *m_sender = nullptr;
    std::vector<std::unique_ptr<ASignalTable>> m_tables;
    qint32 m_requestedGroup = -1;
};
