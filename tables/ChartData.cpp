/*
 * Holds the engine's copy of a table, its samples, and the state of the range transfer with the
 * server. requestRange sends 'T','e' and marks the transfer running. The handle methods decode the
 * incoming sample messages, route each sample to its column through addPointById and addPoint, and
 * finish, fail or interrupt the transfer. cancelTransfer sends 'T','y' and notes that the next 'y'
 * or 'z' answers it. Free functions convert between day-based date-time values and QDateTime.
 */
#include "tables/ChartData.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "signals/vantatime.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace {
// A date-time value (days since 30 December 1899) as the time field of a request:
// milliseconds 0, flag 0x40.
vantatime requestTime(double dateTime)
{
    vantatime t;
    // Days become whole seconds, rounded: 0.5 gives 43200.
    t.fromSeconds(qint64(std::llround(dateTime * 86400.0)));
    t.imprecise = true;
    t.invalid = false;
    t.empty = false;
    return t;
}

// Only the upper bound is limited; a NaN compares false and passes through unchanged.
double clampValue(double v) { return v > ChartData::ValueClamp ? ChartData::ValueClamp : v; }
} // namespace

double dateTimeValue(const QDateTime &time)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(time.date());
    // Days before the epoch come out negative. For example, 31 December 1899 18:00 gives 1 + 0.75
    // = 1.75.
    return double(days) + time.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime dateTimeOf(double value)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 ms = qint64(std::llround(value * 86400000.0));
    // This is floor division, so negative values land on the earlier day. For -0.5, ms = -43200000
    // gives days = -1 and a remainder of 43200000, which is 29 December 1899 12:00.
    const qint64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    return QDateTime(epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms - days * 86400000)));
}

double nowDateTime()
{
    return dateTimeValue(QDateTime::currentDateTime());
}

ChartData::ChartData(ClientLog &log, QObject *parent) : QObject(parent), m_log(log) {}

ChartData::~ChartData() = default;

void ChartData::send(const QByteArray &message)
{
    // With no sender set, the message is dropped without notice.
    if (m_sender)
        m_sender->sendPackage(message);
}

void ChartData::loadTable(const ASignalTable &table)
{
    m_table = std::make_unique<ASignalTable>(table);
    // The store is reset to one column per table column.
    m_store.reset(int(m_table->Columns.size()));
    m_lastColumn = 0;
    m_uniqueSignals = true;
    // A column that columnOfSignal maps elsewhere means its signal appears twice. That turns off
    // the next-column shortcut in addPointById.
    for (int i = 0; i < m_table->Columns.size(); ++i)
        if (m_table->columnOfSignal(m_table->Columns[i].SignalId) != i)
            m_uniqueSignals = false;
    pointsSinceRequest = 0;
    tableChanged = false;
    emit tableLoaded();
}

QByteArray ChartData::rangeRequestMessage(qint32 tableId, double start, double end)
{
    MessageWriter w{'T', 'e'};
    w.writeInt(tableId);
    writeTime(w, requestTime(start));
    writeTime(w, requestTime(end));
    return w.bytes();
}

void ChartData::requestRange(double start, double end)
{
    // Counters and state are reset before the request goes out, so the answering samples count
    // from zero.
    emit rangeRequested(start, end);
    pointsSinceRequest = 0;
    rangeRequests = true;
    requestedStart = start;
    requestedEnd = end;
    m_state = TransferState::Running;
    m_badTimes = 0;
    expectedCount = 0;
    if (m_table)
        send(rangeRequestMessage(m_table->Id, start, end));
}

void ChartData::cancelTransfer()
{
    // 'T','y' goes out in every state. Only a running transfer is marked canceled and waits for
    // the server's answer.
    send(QByteArray("Ty", 2));
    if (m_state == TransferState::Running) {
        m_cancelAnswerPending = true;
        m_state = TransferState::Canceled;
        emit transferCanceled();
    }
}

SampleStore::Result ChartData::addPoint(int column, int flags, double value, double average, double maximum,
                                        double minimum, double time)
{
    const SampleStore::Result r = m_store.addPoint(column, flags, value, average, maximum, minimum, time);
    // addPointById also returns Duplicate for an unknown signal, so those points are not counted
    // either.
    if (r != SampleStore::Result::Duplicate) {
        ++pointsSinceRequest;
        if (OnPointAdded)
            OnPointAdded(flags, time);
        // The mask test finds column sizes that are a multiple of BlockPoints, which needs
        // BlockPoints to be a power of two. Only Result::Added triggers the hook.
        if (r == SampleStore::Result::Added && (m_store.column(column).size() & (BlockPoints - 1)) == 0
            && OnBlockStored)
            OnBlockStored(column);
    }
    return r;
}

SampleStore::Result ChartData::addPointById(qint32 signalId, int flags, double value, double average,
                                            double maximum, double minimum, double time)
{
    int column = -1;
    if (m_table) {
        // Transfers go through the columns in order: try the column after the last one.
        const QList<Cols> &cols = m_table->Columns;
        // The search wraps after the last column. With 3 columns and the last at 2, column 0 is
        // tried.
        const int next = m_lastColumn + 1 < cols.size() ? m_lastColumn + 1 : 0;
        if (m_uniqueSignals && next < cols.size() && cols[next].SignalId == signalId)
            column = next;
        else
            column = m_table->columnOfSignal(signalId);
        // An unknown signal gives column -1, so the guess restarts at column 0.
        m_lastColumn = qMax(column, 0);
    }
    // With no table or an unknown signal, the point is reported as a duplicate and stored nowhere.
    if (column < 0)
        return SampleStore::Result::Duplicate;
    return addPoint(column, flags, value, average, maximum, minimum, time);
}

SampleStore::Result ChartData::addPointAt(qint32 signalId, const vantatime &time, int flags, double value,
                                          double average, double maximum, double minimum)
{
    if (time.invalid)
        flags |= SampleStore::NullPoint;
    return addPointById(signalId, flags, value, average, maximum, minimum, time.asDateTime());
}

void ChartData::clearData()
{
    m_store.clear();
    emit dataCleared();
}

void ChartData::saveIfChanged()
{
    if (!tableChanged || !m_table)
        return;
    tableChanged = false;
    // The flag is already cleared, so client-made tables are skipped rather than retried.
    if (m_table->Id < 0 || m_table->Id >= ASignalTable::singleSignalTableId(0))
        return;
    send(tableDefinitionMessage(*m_table, m_table->Id));
}

void ChartData::handleSamplesG(MessageReader &r)
{
    struct Sample
    {
        qint32 id;
        float value, maximum, minimum, average;
        vantatime time;
    };
    // The leading int is read and ignored.
    r.readInt();
    const int n = r.readUWord();
    std::vector<Sample> samples;
    // The reservation is capped by what the remaining bytes could hold, so a false count cannot
    // reserve a large block.
    samples.reserve(size_t(qMin(n, r.remaining() / 28)));
    // Every sample is decoded before any is stored, so a read that fails partway leaves the store
    // untouched.
    for (int i = 0; i < n; ++i) {
        Sample s;
        s.id = r.readInt();
        s.value = r.readSingle();
        s.maximum = r.readSingle();
        s.minimum = r.readSingle();
        s.average = r.readSingle();
        s.time = readTime(r);
        samples.push_back(s);
    }
    double lastTime = 0;
    for (const Sample &s : samples) {
        addPointAt(s.id, s.time, 0, s.value, s.average, s.maximum, s.minimum);
        lastTime = s.time.asDateTime();
    }
    // A 'g' message never ends the transfer, so last is always false.
    emit samplesReceived(int(samples.size()), lastTime, false);
}

void ChartData::handleExpected(MessageReader &r)
{
    const qint32 count = r.readInt();
    const qint32 seconds = r.readInt();
    expectedCount = count;
    secondCount = seconds;
    emit expectedCountReceived(count, seconds);
}

void ChartData::handleSamples211(MessageReader &r)
{
    // 44 bytes per sample: id, four doubles, an unused int at 36, and the time at 40.
    static constexpr int SampleSize = 4 + 4 * 8 + 4 + 8;
    const qint32 n = r.readInt();
    if (n < 0)
        throw MalformedMessage("negative sample count");
    // The product is taken in 64 bits so it cannot overflow. For example, n = 100 needs 4400
    // bytes.
    if (qint64(n) * SampleSize > r.remaining())
        throw MalformedMessage("sample count beyond the message");
    // The whole block is there: decode and store.
    const char *block = r.readRaw(n * SampleSize);
    double lastTime = 0;
    qint64 badTimes = 0;
    for (int i = 0; i < n; ++i, block += SampleSize) {
        const qint32 id = qFromLittleEndian<qint32>(block);
        const double value = clampValue(qFromLittleEndian<double>(block + 4));
        const double maximum = clampValue(qFromLittleEndian<double>(block + 12));
        const double minimum = clampValue(qFromLittleEndian<double>(block + 20));
        const double average = clampValue(qFromLittleEndian<double>(block + 28));
        const double time = qFromLittleEndian<double>(block + 40);
        // Samples with a NaN or infinite time are skipped and counted, not stored.
        if (!std::isfinite(time)) {
            ++badTimes;
            continue;
        }
        addPointById(id, 0, value, average, maximum, minimum, time);
        lastTime = time;
    }
    if (badTimes) {
        m_badTimes += badTimes;
        m_log.log(1, QStringLiteral("Table data: %1 samples without a valid time dropped").arg(badTimes));
    }
    // n includes the dropped samples. A message of fewer than 500 marks the last batch.
    emit samplesReceived(n, lastTime, n < FullBatch);
}

void ChartData::handleEnd()
{
    // 'z' also settles a pending cancel, so a later 'y' counts as a real failure.
    m_cancelAnswerPending = false;
    // A canceled or failed transfer keeps its state.
    if (m_state == TransferState::Running)
        m_state = TransferState::Idle;
    emit transferFinished();
}

void ChartData::handleFailed()
{
    // The server answers a cancel with 'y' (unless the transfer had ended with 'z'
    // before the cancel reached it); that answer is no failure of a later request.
    if (m_cancelAnswerPending) {
        m_cancelAnswerPending = false;
        return;
    }
    // Failed is set from any state, not only from Running.
    m_state = TransferState::Failed;
    emit transferFailed();
}

void ChartData::resetTransfer()
{
    m_state = TransferState::Idle;
    m_badTimes = 0;
    m_cancelAnswerPending = false;
    m_lastColumn = 0;
    rangeRequests = true;
    pointsSinceRequest = 0;
    expectedCount = 0;
    secondCount = 0;
    requestedStart = 0;
    requestedEnd = 0;
}

void ChartData::linkLost()
{
    // Only a running transfer becomes Interrupted; the samples received so far stay in the store.
    if (m_state != TransferState::Running)
        return;
    m_state = TransferState::Interrupted;
    m_log.log(1, QStringLiteral("Table data transfer interrupted by the lost connection: %1 samples received")
                     .arg(pointsSinceRequest));
    emit transferInterrupted();
}
