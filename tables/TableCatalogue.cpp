/*
 * Keeps the table definitions as owned pointers in arrival order, answers lookups, builds
 * single-signal tables locally, and turns 'T' messages into list changes or outgoing requests.
 * Incoming lists are parsed into a local vector before the stored list is touched. Clearing and
 * refreshing emit listChanged(false), a list emits listChanged(true). requestGroup remembers its
 * group so handleRefresh can ask for it again.
 */
#include "tables/TableCatalogue.h"

#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "signals/GroupUnit.h"
#include "signals/TASignalUnit.h"

#include <QSet>

TableCatalogue::TableCatalogue(ClientLog &log, const ProtocolVersion &version, QObject *parent)
    : QObject(parent), m_log(log), m_version(version)
{
}

TableCatalogue::~TableCatalogue()
{
    // Destroying tables runs their OnDestroy callbacks; a std::exception that escapes is logged
    // instead of leaving the destructor.
    try {
        m_tables.clear();
    } catch (const std::exception &e) {
        m_log.log(0, QStringLiteral("EXCEPT #0054 ") + QString::fromUtf8(e.what()));
    }
}

ASignalTable *TableCatalogue::findById(qint32 id)
{
    const int i = indexOfId(id);
    return i < 0 ? nullptr : m_tables[size_t(i)].get();
}

int TableCatalogue::indexOfId(qint32 id) const
{
    // Searching from the end makes the last table with that identifier win when there are
    // duplicates.
    for (int i = count() - 1; i >= 0; --i)
        if (m_tables[size_t(i)]->Id == id)
            return i;
    return -1;
}

void TableCatalogue::clear()
{
    // Each table is reset on its own in list order, so one that throws is logged and the rest are
    // still destroyed.
    for (auto &t : m_tables) {
        try {
            t.reset();
        } catch (const std::exception &e) {
            m_log.log(0, QStringLiteral("EXCEPT #0083 ") + QString::fromUtf8(e.what()));
        }
    }
    m_tables.clear();
}

int TableCatalogue::append(const ASignalTable &table)
{
    m_tables.push_back(std::make_unique<ASignalTable>(table));
    return count() - 1;
}

QString TableCatalogue::stationsTextOf(const ASignalTable &table, const groupClass &stations)
{
    // A set of the station identifiers used, so a station shared by several columns is named once,
    // in the station list's order.
    QSet<qint32> used;
    for (const Cols &c : table.Columns)
        used.insert(c.StationId);
    QString text;
    for (const NameEntry &e : stations.entries())
        if (used.contains(e.id))
            text += e.name + QStringLiteral("; ");
    return text;
}

void TableCatalogue::rebuildStationsText(const groupClass &stations)
{
    for (auto &t : m_tables)
        if (!t->Columns.isEmpty())
            t->StationsText = stationsTextOf(*t, stations);
}

int TableCatalogue::singleSignalTable(const TASignal &signal, const QString &stationText)
{
    const qint32 id = ASignalTable::singleSignalTableId(signal.id.number);
    // An existing table is reused, so repeated calls for one signal return the same index instead
    // of appending duplicates.
    const int existing = indexOfId(id);
    if (existing >= 0)
        return existing;
    ASignalTable t;
    t.Id = id;
    t.Name = signal.id.name;
    t.Flags = 60;
    t.GroupId = -2;
    t.StationsText = stationText;
    Cols c;
    c.SignalId = signal.id.number;
    c.Name = signal.id.name;
    c.SignalName = signal.id.name;
    c.Unit = signal.unit;
    c.Colour = 0;
    c.StationId = -2;
    c.Decimals = 2;
    c.Flags = 30;
    c.ExtraWord = 3;
    c.ExtraInt = 1;
    t.Columns.append(c);
    return append(t);
}

ASignalTable TableCatalogue::oneSignalChartTable(const TASignal &signal, const QString &stationName)
{
    ASignalTable t;
    t.Id = signal.id.number;
    t.Name = signal.id.name;
    t.Flags = 63;
    t.GroupId = 0;
    t.StationsText = stationName;
    Cols c;
    c.SignalId = signal.id.number;
    c.Name = signal.id.name;
    c.SignalName = signal.id.name;
    c.Unit = signal.unit;
    // Negative digits are clamped to 0 before the quint16 cast, which would otherwise wrap, e.g.
    // -1 gives 0.
    c.Decimals = quint16(qMax<int>(signal.digits, 0));
    c.Colour = 2;
    c.Flags = 1;
    t.Columns.append(c);
    return t;
}

void TableCatalogue::send(const QByteArray &message)
{
    if (m_sender)
        m_sender->sendPackage(message);
}

void TableCatalogue::requestGroup(qint32 groupId)
{
    // Remembered so handleRefresh can repeat the request; it stays -1 until a group is chosen.
    m_requestedGroup = groupId;
    send(MessageWriter{'T', 'I'}.writeInt(groupId).bytes());
}

void TableCatalogue::deleteTable(qint32 id)
{
    send(MessageWriter{'T', 'd'}.writeInt(id).bytes());
}

void TableCatalogue::storeDefinition(const ASignalTable &table, qint32 id)
{
    send(tableDefinitionMessage(table, id));
}

void TableCatalogue::handleClear()
{
    clear();
    emit listChanged(false);
}

void TableCatalogue::handleList(MessageReader &r)
{
    // The whole message first: a truncated list changes nothing.
    const int n = r.readUWord();
    std::vector<ASignalTable> tables;
    // The reserve is capped by the bytes left, so a large count in a short message cannot reserve
    // much, e.g. n = 65535 with 300 bytes left reserves 21.
    tables.reserve(size_t(qMin(n, r.remaining() / 15 + 1)));
    // Every table is read into the local vector before m_tables changes.
    for (int i = 0; i < n; ++i)
        tables.push_back(readCatalogueTable(r));

    // Protocol 3 and lower replace the list; later versions append to it.
    if (m_version.ProtVersionToUse <= 3)
        clear();
    for (ASignalTable &t : tables)
        m_tables.push_back(std::make_unique<ASignalTable>(std::move(t)));
    emit listChanged(true);
}

void TableCatalogue::handleRefresh()
{
    clear();
    emit listChanged(false);
    // Asks again with the remembered group, -1 when none was chosen.
    requestGroup(m_requestedGroup);
}
