/*
 * Builds the column layout of a query result grid from the query kind and server version, turns
 * decoded digital and analog rows into one text per field, and serves them as a Qt table model.
 * Appended rows wait in a pending vector until a queued flush moves them into the visible rows in
 * one insertion. The grid, the title and row cells and the export lines read only inserted rows,
 * so callers that need every row flush first. For sorting, the model gives numeric keys for
 * priority and the analog values, and text for everything else.
 */
#include "queries/QueryResultModel.h"

#include "signals/SignalText.h"

#include <QMetaObject>

// The bay-related columns depend only on QueryBayVersion, and the analog comment depends only on
// QueryAnalogCommentVersion. Example: a digital query at or above QueryBayVersion gets ten columns
// (Priority, Station, VoltageClass, Bay, Name, Status, NormalStatus, Pseudo, Calculated, Comment).
// Below it, the same query gets seven. An analog query below both constants gets six: Station,
// Name, Value, NormalStatus, Status, Calculated.
QVector<QueryColumnSpec> queryColumns(QueryKind kind, qint32 serverVersionNumber)
{
    using F = QueryField;
    const bool withBay = serverVersionNumber >= QueryBayVersion;
    QVector<QueryColumnSpec> c;
    if (withBay)
        c << QueryColumnSpec{F::Priority, 90, 80};
    c << QueryColumnSpec{F::Station, 24, 80};
    if (withBay)
        c << QueryColumnSpec{F::VoltageClass, 202, 80} << QueryColumnSpec{F::Bay, 201, 80};
    c << QueryColumnSpec{F::Name, 9, 200};
    if (kind == QueryKind::Digital) {
        c << QueryColumnSpec{F::Status, 11, 80} << QueryColumnSpec{F::NormalStatus, 89, 80}
          << QueryColumnSpec{F::Pseudo, 91, 80} << QueryColumnSpec{F::Calculated, 28, 80}
          << QueryColumnSpec{F::Comment, 216, 160};
    } else {
        // For analog queries the NormalStatus column shows the normal value and the Status column
        // shows the row's kind text; queryResultRow fills those cells to match.
        c << QueryColumnSpec{F::Value, 15, 80} << QueryColumnSpec{F::NormalStatus, 89, 80}
          << QueryColumnSpec{F::Status, 11, 80} << QueryColumnSpec{F::Calculated, 28, 80};
        if (serverVersionNumber >= QueryAnalogCommentVersion)
            c << QueryColumnSpec{F::Comment, 216, 160};
    }
    return c;
}

namespace {
// Cells are indexed by the enum value, so every field has a slot even when the current layout
// shows no column for it.
void setCell(QueryResultRow &r, QueryField f, QString text) { r.cells[size_t(f)] = std::move(text); }

// Fills the fields both kinds share. The priority is kept as a number for sorting and as text for
// display. The Calculated cell gets texts(28) only when calculated is true and stays empty
// otherwise.
void commonCells(QueryResultRow &r, const TId &id, const QString &station, qint32 priority, const QString &bay,
                 const QString &voltageClass, bool calculated, const QString &comment, const QueryTexts &texts)
{
    r.signalNumber = id.number;
    r.priority = priority;
    setCell(r, QueryField::Priority, QString::number(priority));
    setCell(r, QueryField::Station, station);
    setCell(r, QueryField::VoltageClass, voltageClass);
    setCell(r, QueryField::Bay, bay);
    setCell(r, QueryField::Name, id.name);
    setCell(r, QueryField::Calculated, calculated ? texts(28) : QString());
    setCell(r, QueryField::Comment, comment);
}
} // namespace

QueryResultRow queryResultRow(const DigitalQueryRow &row, const QueryTexts &texts)
{
    QueryResultRow r;
    commonCells(r, row.id, row.station, row.priority, row.bay, row.voltageClass, row.calculated, row.comment, texts);
    setCell(r, QueryField::Status, row.statusText);
    setCell(r, QueryField::NormalStatus, row.normalStatusText);
    // pseudoMode 0 gives texts(91) and 1 gives texts(217); any other value leaves the cell empty.
    setCell(r, QueryField::Pseudo, row.pseudoMode == 0 ? texts(91) : row.pseudoMode == 1 ? texts(217) : QString());
    return r;
}

QueryResultRow queryResultRow(const AnalogQueryRow &row, const QueryTexts &texts)
{
    QueryResultRow r;
    commonCells(r, row.id, row.station, row.priority, row.bay, row.voltageClass, row.calculated, row.comment, texts);
    // The raw doubles are kept so that SortKeyRole orders these columns by number rather than by
    // their shortest text form.
    r.value = row.value;
    r.normalValue = row.normalValue;
    setCell(r, QueryField::Value, SignalText::shortest(row.value));
    setCell(r, QueryField::NormalStatus, SignalText::shortest(row.normalValue));
    setCell(r, QueryField::Status, row.kindText);
    return r;
}

QueryResultModel::QueryResultModel(QueryKind kind, qint32 serverVersionNumber, QueryTexts texts, QObject *parent)
    : QAbstractTableModel(parent), m_kind(kind), m_columns(queryColumns(kind, serverVersionNumber)), m_texts(std::move(texts))
{
}

void QueryResultModel::append(QueryResultRow row)
{
    m_pending.push_back(std::move(row));
    // The flag keeps to one queued flush per burst: 500 appends before the event loop runs give
    // one flush and one beginInsertRows covering 500 rows.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &QueryResultModel::flush, Qt::QueuedConnection);
    }
}

void QueryResultModel::flush()
{
    // Cleared first, so an append after this point queues a new flush. When flush() was called
    // directly, the queued call that runs later finds nothing pending and returns without touching
    // the view.
    m_flushQueued = false;
    if (m_pending.empty())
        return;
    const int first = int(m_rows.size());
    // The new rows go at the end. Example: with 10 rows shown and 3 pending, rows 10 to 12 are
    // announced.
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

qint32 QueryResultModel::signalNumberAt(int r) const
{
    // Out-of-range rows give -1, which callers treat as having no signal.
    return r >= 0 && r < int(m_rows.size()) ? m_rows[size_t(r)].signalNumber : -1;
}

QStringList QueryResultModel::titleCells() const
{
    QStringList out;
    for (const QueryColumnSpec &c : m_columns)
        out << (m_texts ? m_texts(c.textIndex) : QString());
    return out;
}

QStringList QueryResultModel::rowCells(int r) const
{
    QStringList out;
    // r must index an inserted row; pending rows cannot be reached here.
    const QueryResultRow &row = m_rows[size_t(r)];
    for (const QueryColumnSpec &c : m_columns)
        out << row.cell(c.field);
    return out;
}

QStringList QueryResultModel::exportLines(const QString &infoText, ExportForm form) const
{
    // Each cell gets its ';' before padding, so "ABC" as a first cell is padded to 20 including
    // the separator. Later cells are padded to 15.
    const auto line = [form](const QStringList &cells) {
        QString out;
        for (int i = 0; i < cells.size(); ++i) {
            const QString field = cells[i] + QLatin1Char(';');
            out += form == ExportForm::Padded ? padField(field, i == 0 ? 20 : 15) : field;
        }
        return out;
    };
    QStringList lines;
    lines.reserve(int(m_rows.size()) + 2);
    lines << infoText << line(titleCells());
    // Only inserted rows are written, so callers flush before exporting.
    for (int r = 0; r < int(m_rows.size()); ++r)
        lines << line(rowCells(r));
    return lines;
}

int QueryResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int QueryResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant QueryResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= m_columns.size())
        return {};
    const QueryResultRow &row = m_rows[size_t(index.row())];
    const QueryField field = m_columns[index.column()].field;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.cell(field);
    case RecordRole:
        return row.signalNumber;
    // The proxy sorts by this role. Priority sorts as an integer and the analog value columns sort
    // as doubles. Every other column, digital NormalStatus included, sorts as its display text.
    case SortKeyRole:
        if (field == QueryField::Priority)
            return row.priority;
        if (m_kind == QueryKind::Analog && field == QueryField::Value)
            return row.value;
        if (m_kind == QueryKind::Analog && field == QueryField::NormalStatus)
            return row.normalValue;
        return row.cell(field);
    default:
        return {};
    }
}

QVariant QueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the columns fall back to the base class's header data.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_texts ? m_texts(m_columns[section].textIndex) : QString();
    return {};
}
