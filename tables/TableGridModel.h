#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

class ChartData;
class ExportWriter;
class TextTable;
class TimeFormats;

// The numeric table window's grid as a view over the loaded table's samples (no copy
// of them): one row per sample time, per hour or per day, and for each table column
// the minimum, maximum, average and value (and, when the table allows changes, the
// change of each beside it), then a totals row.
//
// Columns: 0 row number, 1 row time, then q = 4 * r columns per signal (r = 2 with
// change columns, else 1): minimum at 2 + q*s, maximum + r, average + 2r, value + 3r,
// each change column right of its kind. The two header rows are header data: the
// kind (Qt::DisplayRole) and the signal's heading ("name (unit)", HeaderGroupRole),
// shared by the signal's columns, with the signal number (SignalIdRole).
//
// Rows:
// - every sample: each distinct sample time before the window end is one row;
//   signals without a point at that time have empty cells. The rows are the sample
//   store's time index itself, so a grid of any length opens at once.
// - hourly / daily: row times step by one hour / day from the first sample time minus
//   one second (the window start without samples), truncated to the hour / midnight,
//   up to the window end. A sample belongs to a row time when it is the nearest
//   sample and less than 30 s (hourly) or 2 minutes (daily) away; rows without one
//   are empty (the very first row is then left out).
// Changes: the value minus the value at the signal's previous row (0 for the signal's
// first point; none on the first data row). The totals row gives, when changes are
// shown, value(last) - value(first) per signal in its value change column.
class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class RowMode { EverySample, Hourly, Daily };
    enum Role { SignalIdRole = Qt::UserRole, HeaderGroupRole, RawValueRole };
    enum Kind { Min = 0, Max = 1, Avg = 2, Val = 3 };

    struct Options
    {
        bool kinds[4] = {false, false, false, true};   // min, max, avg, val shown
        bool changes = false;                           // change columns shown (when allowed)
        RowMode mode = RowMode::EverySample;
        bool operator==(const Options &) const = default;
    };

    TableGridModel(const ChartData &data, const TextTable &texts, const TimeFormats &formats,
                   QObject *parent = nullptr);

    // The window's start and end pickers (date-time values).
    void setWindow(double start, double end) { m_start = start; m_end = end; }
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }

    // Rebuilds the columns and, with rows, the rows from the current samples.
    void rebuild(bool rows);

    // The table allows change columns (table flag bit 1 and identifier not negative).
    bool changesAllowed() const;
    int signalCount() const { return m_signals; }
    int columnsPerSignal() const { return 4 * changeStride(); }
    // Grid column of signal s and kind k (change: its change column).
    int columnOf(int signal, Kind kind, bool change = false) const;
    // Signal of a grid column (-1 for columns 0 and 1).
    int signalOfColumn(int column) const;
    qint32 signalIdOfColumn(int column) const;
    // Columns of unchecked kinds, and change columns while changes are off, are hidden.
    bool isColumnHidden(int column) const;

    int dataRowCount() const { return m_rowCount; }
    // The time of a data row (date-time value).
    double rowTime(int row) const;

    // Texts: header row 0 (signal headings) and 1 (kinds, "Nr", "time"), the cells.
    QString headerText(int headerRow, int column) const;
    QString cellText(int row, int column) const;
    // Every row, headers included, visible columns only, cells joined with ";".
    void writeLines(const std::function<void(const QString &line)> &write) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The time text of a row (the configured date-time format, no milliseconds).
    QString timeText(double dateTime) const;

private:
    int changeStride() const { return changesAllowed() ? 2 : 1; }
    // Value cell of data row `row`, signal s, kind k; NaN when empty.
    double cellValue(int row, int s, Kind k, bool change) const;
    // The series index shown on a row for signal s, -1 when none, and the one before.
    int pointIndex(int row, int s) const;
    int previousIndex(int row, int s) const;
    void buildRows();

    const ChartData &m_data;
    const TextTable &m_texts;
    const TimeFormats &m_formats;
    Options m_options;
    double m_start = 0, m_end = 0;
    int m_signals = 0;

    // Rows.
    int m_rowCount = 0;
    bool m_everySample = true;
    int m_firstTimeIndex = 0;           // every sample: time index of row 0
    std::vector<double> m_rowTimes;     // hourly / daily
    std::vector<int> m_points;          // hourly / daily: row * signals + s -> index, -1
    std::vector<int> m_previous;        // hourly / daily: the signal's index on an earlier row, -1
    std::vector<int> m_firstIndex, m_lastIndex;   // per signal, -1
};
