#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class Dispatcher;
class MessageReader;
class PackageSender;

// One {id, name} entry of a name list.
struct NameEntry
{
    qint32 id = -1;
    QString name;
    bool operator==(const NameEntry &) const = default;
};

// A name list filled by the server: the user groups (list code 'G', `thegroup`) or the
// stations (list code 'T', `thestation`). After a reply, entry 0 is {-1, "All"} so a
// choice list built from it starts with "no restriction".
//
// The station list also keeps the signals of one station (requested by the table
// editor) and hands them over sorted by name.
//
// Messages ('W', list code, sub-message, fields):
//   'l' count (word), count x {int id, string name}   list replaced
//   'T' only: 's' int station id (ignored), count (word), count x {int, string}
//             entries appended to the station-signal list
//   'T' only: 'z' 't'   station-signal list sorted and handed over
// Counts are signed 16-bit: 0 or negative adds nothing. A message is parsed whole
// before anything changes; a truncated one raises MalformedMessage and changes
// nothing. Other sub-messages are ignored.
class groupClass : public QObject
{
    Q_OBJECT
public:
    explicit groupClass(char listCode, QObject *parent = nullptr);

    char listCode() const { return m_code; }

    // The text of the "All" entry (the text table's entry 8), asked at each reply so a
    // language switch applies to the next list.
    void setAllTextSource(std::function<QString()> source) { m_allText = std::move(source); }

    // 'W', list code, 'f': ask the server for the list.
    void request(PackageSender &sender) const;

    // The name of the first entry with this id; empty when there is none.
    QString nameOf(qint32 id) const;
    int count() const { return int(m_entries.size()); }
    // -1 / empty text when the position is outside the list.
    qint32 idAt(int position) const;
    QString nameAt(int position) const;
    const QList<NameEntry> &entries() const { return m_entries; }
    void clear();

    // Station list only: 'W', 'T', 'e', the id of the station at position (int), the
    // kind byte. Remembers the id as current station and empties the station-signal
    // list.
    void requestStationSignals(int position, char kind, PackageSender &sender);
    qint32 currentStationId() const { return m_currentStation; }
    const QList<NameEntry> &stationSignals() const { return m_stationSignals; }

    // Handles one 'W' message of this list; the reader stands after 'W' and the list
    // code.
    void handleMessage(MessageReader &reader);
    // Registers handleMessage for 'W', list code.
    void registerWith(Dispatcher &dispatcher);

Q_SIGNALS:
    // The list was replaced by a reply or cleared.
    void listChanged();
    // 'W','T','z','t': the station-signal list, sorted by name (case-insensitive), for
    // the table editor's signal choice.
    void stationSignalsSorted(const QList<NameEntry> &sorted);

private:
    static QList<NameEntry> readEntries(MessageReader &reader);

    char m_code;
    QList<NameEntry> m_entries;
    qint32 m_currentStation = -1;
    QList<NameEntry> m_stationSignals;
    std::function<QString()> m_allText;
};
