/*
 * Presents the numeric grid over ChartData's sample store and computes each cell on demand.
 * rebuild counts the signals, capped by the store's column count, and buildRows lays out the
 * sample index each row uses per signal. cellText, data and writeLines then read values through
 * those indices. In every-sample mode a row is a position in the store's time index, so no per-row
 * arrays are filled. In hourly or daily mode, m_rowTimes, m_points and m_previous hold each row's
 * time, the signal's sample index and its earlier index. The latter two are laid out row by row
 * with m_signals entries each. dataCleared and tableLoaded force a full rebuild.
 */
#include "tables/TableGridModel.h"

#include "app/language.h"
#include "signals/vantatime.h"
#include "tables/ChartData.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kDaySeconds = 86400.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Indexed by Kind (Min, Max, Avg, Val); the entries are text-table indices used for header row 1.
const int kKindText[4] = {170, 169, 171, 15};

// Date-time values count days. The 1e-6 added before floor keeps a product that lands just below a
// whole second, such as 43199.9999999, on 43200 rather than one second earlier.
qint64 toSeconds(double dateTime) { return qint64(std::floor(dateTime * kDaySeconds + 1e-6)); }
double toDateTime(qint64 seconds) { return double(seconds) / kDaySeconds; }
} // namespace

TableGridModel::TableGridModel(const ChartData &data, const TextTable &texts, const TimeFormats &formats,
                               QObject *parent)
    : QAbstractTableModel(parent), m_data(data), m_texts(texts), m_formats(formats)
{
    // Rows point into the store: when it is emptied or replaced they go at once.
    connect(&data, &ChartData::dataCleared, this, [this] { rebuild(true); });
    connect(&data, &ChartData::tableLoaded, this, [this] { rebuild(true); });
}

void TableGridModel::setOptions(const Options &options)
{
    m_options = options;
    // With no kind checked, the value columns are forced on so that the grid always shows at least
    // one data column per signal.
    if (!m_options.kinds[0] && !m_options.kinds[1] && !m_options.kinds[2] && !m_options.kinds[3])
        m_options.kinds[Val] = true;
}

bool TableGridModel::changesAllowed() const
{
    // Bit 0x01 is ASignalTable::ChangesAllowed; a negative Id also turns change columns off.
    return m_data.hasTable() && (m_data.table().Flags & 0x01) && m_data.table().Id >= 0;
}

int TableGridModel::columnOf(int signal, Kind kind, bool change) const
{
    const int r = changeStride();
    // With changes allowed (r = 2), signal 1, Avg, change gives 2 + 8 + 4 + 1 = 15; without them
    // (r = 1), signal 1, Avg gives 2 + 4 + 2 = 8.
    return 2 + 4 * r * signal + int(kind) * r + (change ? 1 : 0);
}

int TableGridModel::signalOfColumn(int column) const
{
    if (column < 2)
        return -1;
    // Dividing by columnsPerSignal maps every column of a signal, change columns included, to the
    // same s; columns past the last signal give -1.
    const int s = (column - 2) / columnsPerSignal();
    return s < m_signals ? s : -1;
}

qint32 TableGridModel::signalIdOfColumn(int column) const
{
    const int s = signalOfColumn(column);
    return s < 0 ? -1 : m_data.table().Columns[s].SignalId;
}

bool TableGridModel::isColumnHidden(int column) const
{
    if (column < 2)
        return false;
    const int r = changeStride();
    const int within = (column - 2) % columnsPerSignal();
    // within / r is the Kind, and within % r can only be 1 when r = 2, so there are no change
    // columns while changes are not allowed.
    const int kind = within / r;
    const bool change = within % r == 1;
    if (!m_options.kinds[kind])
        return true;
    return change && !m_options.changes;
}

void TableGridModel::rebuild(bool rows)
{
    beginResetModel();
    const int before = m_signals;
    m_signals = m_data.hasTable() ? int(m_data.table().Columns.size()) : 0;
    // The cap keeps st.column(s) within the store when the table lists more columns than the store
    // holds.
    m_signals = qMin(m_signals, m_data.store().columnCount());
    // The row memories are laid out per signal: a new signal count needs new rows.
    if (rows || m_signals != before)
        buildRows();
    endResetModel();
}

void TableGridModel::buildRows()
{
    const SampleStore &st = m_data.store();
    const TimeIndex &index = st.timeIndex();
    m_rowTimes.clear();
    m_points.clear();
    m_previous.clear();
    m_firstIndex.assign(size_t(m_signals), -1);
    m_lastIndex.assign(size_t(m_signals), -1);
    m_rowCount = 0;
    m_everySample = m_options.mode == RowMode::EverySample;

    if (m_everySample) {
        // Every distinct sample time before the window end is a row.
        m_firstTimeIndex = 0;
        // Stepping just below m_end makes the end exclusive, so a sample time exactly at m_end
        // does not become a row.
        m_rowCount = index.floorIndex(std::nextafter(m_end, -1e300)) + 1;
        if (m_rowCount > 0) {
            const double first = index.at(0), last = index.at(m_rowCount - 1);
            for (int s = 0; s < m_signals; ++s) {
                const SampleSeries &series = st.column(s);
                // lo and hi bound the signal's points that lie within the first and last row
                // times; the totals row reads them as m_firstIndex and m_lastIndex.
                const int lo = series.floorIndex(std::nextafter(first, -1e300)) + 1;
                const int hi = series.floorIndex(last);
                if (lo <= hi) {
                    m_firstIndex[size_t(s)] = series.exactIndex(series.time(lo));
                    m_lastIndex[size_t(s)] = series.exactIndex(series.time(hi));
                }
            }
        }
        return;
    }

    const bool hourly = m_options.mode == RowMode::Hourly;
    const qint64 step = hourly ? 3600 : 86400;
    const double tolerance = hourly ? 30 : 120;   // seconds
    // Starting one second before the first sample keeps it from being skipped by truncation. With
    // a first sample at 00:00:00, the daily grid starts at the previous midnight. That row has no
    // sample within 2 minutes and is dropped, so the first row shown is the midnight sample.
    qint64 t0 = toSeconds(index.empty() ? m_start : index.first() - 1.0 / kDaySeconds);
    // The double modulo truncates downward for negative seconds too: t0 = -10 with step 3600
    // becomes -3600.
    t0 -= ((t0 % step) + step) % step;
    const qint64 end = toSeconds(m_end);
    std::vector<int> previous(size_t(m_signals), -1);
    for (qint64 t = t0; t < end; t += step) {
        const double td = toDateTime(t);
        double m = kNaN;
        if (!index.empty()) {
            int i = qMax(index.floorIndex(td), 0);
            // The row takes the nearer of the floor sample and the next one. qMax keeps i at 0
            // when floorIndex gives a negative index.
            if (i + 1 < index.size() && std::abs(index.at(i + 1) - td) < std::abs(index.at(i) - td))
                ++i;
            const double d = std::abs(index.at(i) - td) * kDaySeconds;
            // The distance must be strictly below the tolerance: in hourly mode a sample exactly
            // 30 s from the row time is not taken.
            if (d < tolerance - 1e-6)
                m = index.at(i);
        }
        // Only the first row is dropped when empty; later rows without a sample stay as blank
        // lines.
        if (t == t0 && std::isnan(m))
            continue;
        m_rowTimes.push_back(td);
        for (int s = 0; s < m_signals; ++s) {
            const int idx = std::isnan(m) ? -1 : st.column(s).exactIndex(m);
            m_points.push_back(idx);
            // The previous index carries over empty rows, so a change spans any gap back to the
            // signal's last shown point.
            m_previous.push_back(previous[size_t(s)]);
            if (idx >= 0) {
                previous[size_t(s)] = idx;
                if (m_firstIndex[size_t(s)] < 0)
                    m_firstIndex[size_t(s)] = idx;
                m_lastIndex[size_t(s)] = qMax(m_lastIndex[size_t(s)], idx);
            }
        }
    }
    m_rowCount = int(m_rowTimes.size());
}

double TableGridModel::rowTime(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return 0;
    if (!m_everySample)
        return m_rowTimes[size_t(row)];
    const TimeIndex &index = m_data.store().timeIndex();
    // buildRows always sets m_firstTimeIndex to 0, so row n is the n-th indexed time.
    return m_firstTimeIndex + row < index.size() ? index.at(m_firstTimeIndex + row) : 0;
}

int TableGridModel::pointIndex(int row, int s) const
{
    if (s >= m_data.store().columnCount())
        return -1;
    if (m_everySample)
        return m_data.store().column(s).exactIndex(rowTime(row));
    const int idx = m_points[size_t(row) * size_t(m_signals) + size_t(s)];
    // A stored index that is not below the series' current size yields -1, as does a signal beyond
    // the store's columns.
    return idx < m_data.store().column(s).size() ? idx : -1;
}

int TableGridModel::previousIndex(int row, int s) const
{
    if (!m_everySample) {
        const int idx = m_previous[size_t(row) * size_t(m_signals) + size_t(s)];
        return idx < m_data.store().column(s).size() ? idx : -1;
    }
    const SampleSeries &series = m_data.store().column(s);
    const int idx = series.exactIndex(rowTime(row));
    // In every-sample mode the change compares against the series' own preceding sample, not
    // against the previous grid row; the series' first point gives -1 and so a change of 0.
    return idx > 0 ? series.exactIndex(series.time(idx - 1)) : -1;
}

double TableGridModel::cellValue(int row, int s, Kind k, bool change) const
{
    const SampleSeries &series = m_data.store().column(s);
    const auto kind = SampleSeries::Kind(int(k));
    // row == m_rowCount is the extra totals row after the data rows; only its value change cell
    // carries a number.
    if (row == m_rowCount) {   // totals
        if (!change || k != Val || !m_options.changes)
            return kNaN;
        const int first = m_firstIndex[size_t(s)], last = m_lastIndex[size_t(s)];
        if (first < 0 || last < 0 || first >= series.size() || last >= series.size())
            return kNaN;
        // A signal whose first point holds 100 and last holds 130 shows a total of 30.
        return series.value(kind, last) - series.value(kind, first);
    }
    const int idx = pointIndex(row, s);
    if (idx < 0)
        return kNaN;
    if (!change)
        return series.value(kind, idx);
    // The first data row never shows a change; a later row with no earlier point for the signal
    // shows 0.
    if (row == 0)
        return kNaN;
    const int prev = previousIndex(row, s);
    return prev < 0 ? 0.0 : series.value(kind, idx) - series.value(kind, prev);
}

QString TableGridModel::timeText(double dateTime) const
{
    vantatime t;
    // llround gives whole seconds, which is why no milliseconds appear. Both flags are cleared
    // before formatting the text.
    if (!t.fromSeconds(qint64(std::llround(dateTime * kDaySeconds))))
        return QString();
    t.invalid = false;
    t.imprecise = false;
    return t.dateTimeText(m_formats, false, false).trimmed();
}

QString TableGridModel::headerText(int headerRow, int column) const
{
    if (headerRow == 0) {
        const int s = signalOfColumn(column);
        if (s < 0)
            return QString();
        const auto &c = m_data.table().Columns[s];
        return c.Unit.isEmpty() ? c.Name : c.Name + QStringLiteral(" (") + c.Unit + QLatin1Char(')');
    }
    if (column == 0)
        return m_texts.text(230);
    if (column == 1)
        return m_texts.text(136);
    const int r = changeStride();
    const int within = (column - 2) % columnsPerSignal();
    if (within % r == 1)
        return m_texts.text(177);
    return m_texts.text(kKindText[within / r]);
}

QString TableGridModel::cellText(int row, int column) const
{
    if (row < 0 || row > m_rowCount || column < 0 || column >= columnCount())
        return QString();
    if (row == m_rowCount) {   // totals
        // On the totals row, column 0 falls through to signalOfColumn, which returns -1, so it
        // stays empty.
        if (column == 1)
            return m_options.changes && changesAllowed() ? m_texts.text(181) : QString();
    } else {
        if (column == 0)
            return QString::number(row + 1);
        if (column == 1)
            return timeText(rowTime(row));
    }
    const int s = signalOfColumn(column);
    if (s < 0)
        return QString();
    const int r = changeStride();
    const int within = (column - 2) % columnsPerSignal();
    const double v = cellValue(row, s, Kind(within / r), within % r == 1);
    if (std::isnan(v))
        return QString();
    // The number of decimals comes from the table column's Decimals.
    return QString::number(v, 'f', m_data.table().Columns[s].Decimals);
}

void TableGridModel::writeLines(const std::function<void(const QString &)> &write) const
{
    QList<int> columns;
    for (int c = 0; c < columnCount(); ++c)
        if (!isColumnHidden(c))
            columns << c;
    QStringList cells;
    cells.reserve(columns.size());
    for (int h = 0; h < 2; ++h) {
        cells.clear();
        for (int c : columns)
            cells << headerText(h, c);
        write(cells.join(QLatin1Char(';')));
    }
    // <= includes the totals row after the data rows.
    for (int row = 0; row <= m_rowCount; ++row) {
        cells.clear();
        for (int c : columns)
            cells << cellText(row, c);
        write(cells.join(QLatin1Char(';')));
    }
}

int TableGridModel::rowCount(const QModelIndex &parent) const
{
    // One row more than the data rows, for the totals row.
    return parent.isValid() ? 0 : m_rowCount + 1;
}

int TableGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2 + m_signals * columnsPerSignal();
}

QVariant TableGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return index.column() >= 2 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case SignalIdRole:
        return signalIdOfColumn(index.column());
    case RawValueRole: {
        const int s = signalOfColumn(index.column());
        // Column 1 of a data row yields the row's date-time value; other non-signal cells, and
        // rows past the totals row, yield an empty QVariant.
        if (s < 0 || index.row() > m_rowCount)
            return index.column() == 1 && index.row() < m_rowCount ? QVariant(rowTime(index.row())) : QVariant();
        const int within = (index.column() - 2) % columnsPerSignal();
        const double v = cellValue(index.row(), s, Kind(within / changeStride()), within % changeStride() == 1);
        return std::isnan(v) ? QVariant() : QVariant(v);
    }
    default:
        return {};
    }
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return headerText(1, section);
    case HeaderGroupRole:
        return headerText(0, section);
    case SignalIdRole:
        return signalIdOfColumn(section);
    default:
        return {};
    }
}
