#pragma once

#include "output/ExportFile.h"
#include "queries/QueryRequest.h"
#include "signals/SignalPorts.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

#include <array>
#include <vector>

// The grid of one query result: the rows the server sent for the query, in arrival
// order, laid out by the query's kind and the server's version. Row 0 of the exported
// and printed grid is the title row (the header here).
//
// Rows arrive in bursts (one message each); they are queued and inserted once per turn
// of the event loop with one beginInsertRows, so a long reply stays smooth. flush()
// inserts what is queued at once (tests, export, print).

// What a column shows.
enum class QueryField : int {
    Priority,
    Station,
    VoltageClass,
    Bay,
    Name,
    Value,
    NormalStatus,
    Status,
    Pseudo,
    Calculated,
    Comment,
};
inline constexpr int QueryFieldCount = 11;

struct QueryColumnSpec
{
    QueryField field;
    int textIndex;   // title in the text table
    int width;       // pixels
};

// The columns of a result grid. Digital: priority, bay and voltage class from server
// version 5280010 on. Analog: the same, and the comment from 5280012 on.
QVector<QueryColumnSpec> queryColumns(QueryKind kind, qint32 serverVersionNumber);

// One received row with the texts of every field (the grid shows those of its layout).
struct QueryResultRow
{
    qint32 signalNumber = -1;   // from the identifier; a negative number shows nothing on the schema
    qint32 priority = -1;
    double value = 0;           // analog: sort keys of the two value columns
    double normalValue = 0;
    std::array<QString, QueryFieldCount> cells;

    const QString &cell(QueryField f) const { return cells[size_t(f)]; }
};

using QueryTexts = std::function<QString(int index)>;

// The cell texts of a decoded row (texts: Pseudo 91, Temp. Pseudo 217, Calculated 28).
QueryResultRow queryResultRow(const DigitalQueryRow &row, const QueryTexts &texts);
QueryResultRow queryResultRow(const AnalogQueryRow &row, const QueryTexts &texts);

class QueryResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole, SortKeyRole, FlagsRole };

    QueryResultModel(QueryKind kind, qint32 serverVersionNumber, QueryTexts texts, QObject *parent = nullptr);

    QueryKind kind() const { return m_kind; }
    const QVector<QueryColumnSpec> &columns() const { return m_columns; }

    // Queues the row; it is inserted in the next turn of the event loop.
    void append(QueryResultRow row);
    // Inserts the queued rows now.
    void flush();
    // Rows received, inserted or still queued.
    int receivedCount() const { return int(m_rows.size() + m_pending.size()); }
    const QueryResultRow &row(int r) const { return m_rows[size_t(r)]; }
    // Signal number of a row (-1 outside the rows).
    qint32 signalNumberAt(int r) const;

    // The title row's cells, then a row's cells, as the grid shows them.
    QStringList titleCells() const;
    QStringList rowCells(int r) const;

    // The export lines: infoText, then the title row and every row. Padded: the first
    // cell + ";" padded to 20, every further cell + ";" padded to 15 (left-aligned);
    // compact: no padding.
    QStringList exportLines(const QString &infoText, ExportForm form) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QueryKind m_kind;
    QVector<QueryColumnSpec> m_columns;
    QueryTexts m_texts;
    std::vector<QueryResultRow> m_rows;
    std::vector<QueryResultRow> m_pending;
    bool m_flushQueued = false;
};
