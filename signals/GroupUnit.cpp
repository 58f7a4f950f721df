/*
 * Keeps one server-filled name list and, for the station list, the signals of one station. request
 * and requestStationSignals send 'W' requests. Replies come back through the handler that
 * registerWith installs with the Dispatcher. handleMessage either replaces m_entries and emits
 * listChanged, or collects station signals until 'z' 't' sorts them and hands them over.
 * requestStationSignals should run before its 's' replies arrive, because it empties the collected
 * list.
 */
#include "signals/GroupUnit.h"

#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"

#include <algorithm>

groupClass::groupClass(char listCode, QObject *parent)
    : QObject(parent), m_code(listCode), m_allText([] { return QStringLiteral("All"); })
{
}

void groupClass::request(PackageSender &sender) const
{
    sender.sendPackage(MessageWriter({'W', m_code, 'f'}).bytes());
}

QString groupClass::nameOf(qint32 id) const
{
    for (const NameEntry &e : m_entries)
        if (e.id == id)
            return e.name;
    return QString();
}

qint32 groupClass::idAt(int position) const
{
    // After a reply, position 0 holds the "All" entry with id -1, so a -1 result does not on its
    // own tell out-of-range apart from "All".
    return position >= 0 && position < m_entries.size() ? m_entries[position].id : -1;
}

QString groupClass::nameAt(int position) const
{
    return position >= 0 && position < m_entries.size() ? m_entries[position].name : QString();
}

void groupClass::clear()
{
    m_entries.clear();
    Q_EMIT listChanged();
}

void groupClass::requestStationSignals(int position, char kind, PackageSender &sender)
{
    // An out-of-range position sends id -1.
    const qint32 id = idAt(position);
    MessageWriter w({'W', 'T', 'e'});
    w.writeInt(id).writeByte(uint8_t(kind));
    m_currentStation = id;
    // Emptied before the request goes out so the new station's 's' replies start from nothing; 's'
    // ignores the station id, so late replies to an earlier request would also be appended.
    m_stationSignals.clear();
    sender.sendPackage(w.bytes());
}

QList<NameEntry> groupClass::readEntries(MessageReader &reader)
{
    const int count = reader.readWord();
    QList<NameEntry> entries;
    if (count <= 0)
        return entries;
    // Every entry takes at least 6 bytes: a count the message cannot hold fails here
    // instead of reserving memory for it.
    if (count > reader.remaining() / 6)
        throw MalformedMessage("name list of " + std::to_string(count) + " entries in "
                               + std::to_string(reader.remaining()) + " bytes");
    // Reached only after the bound check: with 60 bytes left, a count of 10 passes and 11 throws.
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        NameEntry e;
        e.id = reader.readInt();
        e.name = reader.readString();
        entries.append(std::move(e));
    }
    return entries;
}

void groupClass::handleMessage(MessageReader &reader)
{
    const char sub = reader.readChar();
    if (sub == 'l') {
        QList<NameEntry> entries = readEntries(reader);
        // With no text source set, the "All" entry is still prepended, with an empty name.
        entries.prepend(NameEntry{-1, m_allText ? m_allText() : QString()});
        m_entries = std::move(entries);
        Q_EMIT listChanged();
    } else if (m_code == 'T' && sub == 's') {
        // Read only to move the reader to the count.
        reader.readInt(); // station id
        const QList<NameEntry> entries = readEntries(reader);
        // Appended, not replaced, so several 's' messages build up one list.
        m_stationSignals.append(entries);
    } else if (m_code == 'T' && sub == 'z') {
        // Any second byte other than 't' leaves the list unsorted and emits nothing.
        if (reader.readChar() != 't')
            return;
        // Stable, so names equal apart from case, such as "pump" and "Pump", keep their arrival
        // order.
        std::stable_sort(m_stationSignals.begin(), m_stationSignals.end(),
                         [](const NameEntry &a, const NameEntry &b) {
                             return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                         });
        Q_EMIT stationSignalsSorted(m_stationSignals);
    }
}

void groupClass::registerWith(Dispatcher &dispatcher)
{
    // The handler captures this, so the Dispatcher must not call it after this object is gone.
    dispatcher.registerWHandler(m_code, [this](MessageReader &r) { handleMessage(r); });
}
