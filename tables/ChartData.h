#pragma once

#include "tables/SampleStore.h"
#include "tables/TableClassUnit.h"

#include <QObject>

#include <functional>
#include <memory>

class ClientLog;
class QDateTime;
class MessageReader;
class PackageSender;
class vantatime;

// Date-time values (days since 30 December 1899 00:00, fraction = time of day) and the
// local calendar time the pickers show, to the millisecond.
double dateTimeValue(const QDateTime &time);
QDateTime dateTimeOf(double value);
double nowDateTime();

// The data side of the trend chart engine: the loaded table (the engine's own deep
// copy), its samples (SampleStore) and the data transfer with the server. The trend
// window draws from it and the numeric table window lays it out as rows; there is one
// per client (ClientContext::chartData).
//
// Transfer messages ('T' family, reader after the sub-type byte):
//   'g'   int (unused), count (word), per sample: int signal, single value, maximum,
//         minimum, average, time (an invalid time makes a null point)
//   210   int expected sample count, int second count (stored only)
//   211   int n, per sample: int signal, double value, maximum, minimum, average, int
//         (unused), double date-time; values above 10 000 become 10 000; fewer than 500
//         samples: the last message of the transfer
//   'z'   end of transfer;  'y' transfer failed (the first 'y' or 'z' after the client
//         canceled a running transfer answers the cancel and fails nothing)
// A message is checked whole before any sample is stored: a truncated one stores
// nothing.
class ChartData : public QObject
{
    Q_OBJECT
public:
    static constexpr double ValueClamp = 10000.0;
    static constexpr int FullBatch = 500;

    enum class TransferState {
        Idle,        // nothing asked, or the last transfer ended with 'z'
        Running,     // 'T','e' sent, neither 'z' nor 'y' yet
        Failed,      // 'y'
        Canceled,    // the operator canceled ('T','y')
        Interrupted, // the connection was lost while running
    };

    explicit ChartData(ClientLog &log, QObject *parent = nullptr);
    ~ChartData() override;

    void setSender(PackageSender *sender) { m_sender = sender; }

    // Replaces the loaded table by a deep copy of `table` and empties the samples.
    void loadTable(const ASignalTable &table);
    bool hasTable() const { return m_table != nullptr; }
    // The engine's copy (valid while hasTable()).
    ASignalTable &table() { return *m_table; }
    const ASignalTable &table() const { return *m_table; }
    const SampleStore &store() const { return m_store; }

    // Asks the server for the samples of start..end (date-time values): raises
    // rangeRequested, sets rangeRequests, sends 'T','e'.
    void requestRange(double start, double end);
    static QByteArray rangeRequestMessage(qint32 tableId, double start, double end);
    // The operator cancels the transfer, or the last table window closes: 'T','y'.
    void cancelTransfer();

    // Samples. addPointById finds the column by signal number (the last if several);
    // an unknown number drops the point. addPointAt converts a time value (invalid:
    // null point).
    SampleStore::Result addPoint(int column, int flags, double value, double average, double maximum,
                                 double minimum, double time);
    SampleStore::Result addPointById(qint32 signalId, int flags, double value, double average, double maximum,
                                     double minimum, double time);
    SampleStore::Result addPointAt(qint32 signalId, const vantatime &time, int flags, double value,
                                   double average, double maximum, double minimum);
    void clearData();
    // Deletes every sample older than t (the trend's history trimming).
    void removeSamplesBefore(double t) { m_store.removeBefore(t); }

    // When the view state changed (tableChanged): clears it and sends the table copy as
    // a definition ('T','h') under its own identifier. Tables made on this client
    // (single-signal tables, identifiers from 500 000 000; negative identifiers) have no
    // definition on the server and are never sent.
    void saveIfChanged();

    // The 'T' transfer messages (sub-types 'g', 210, 211, 'z', 'y').
    void handleSamplesG(MessageReader &reader);
    void handleExpected(MessageReader &reader);
    void handleSamples211(MessageReader &reader);
    void handleEnd();
    void handleFailed();
    // The link went down: a running transfer is marked interrupted.
    void linkLost();
    // No transfer at all, as before the first request: idle, nothing counted, no range
    // asked for. The samples and the table stay.
    void resetTransfer();

    // Range requests ('T','e') feed this table (false only for the older one-signal
    // chart, whose samples come from the signal's own history request).
    bool rangeRequests = true;
    qint64 pointsSinceRequest = 0;
    qint32 expectedCount = 0;
    qint32 secondCount = 0;
    bool tableChanged = false;
    int tableIndex = -1;
    double requestedStart = 0, requestedEnd = 0;
    TransferState transferState() const { return m_state; }
    bool transferRunning() const { return m_state == TransferState::Running; }
    // Samples of the current transfer dropped for a time that is not a number.
    qint64 badTimeSamples() const { return m_badTimes; }

    // Called for every point not ignored as a duplicate (flags, time); the trend
    // window's progress and realtime hooks. Empty by default.
    std::function<void(int flags, double time)> OnPointAdded;
    // Called when a column has stored another BlockPoints points (its size reached a
    // multiple of it): the trend hands that block to its pyramid worker while later
    // samples go on arriving. Empty by default.
    static constexpr int BlockPoints = ChunkedArray<double>::ChunkSize;
    std::function<void(int column)> OnBlockStored;
    // Called before the store moves or frees stored points (SampleStore::beforeRewrite).
    void setBeforeRewrite(std::function<void()> handler) { m_store.beforeRewrite = std::move(handler); }

signals:
    void tableLoaded();
    void rangeRequested(double start, double end);
    void expectedCountReceived(qint32 count, qint32 seconds);
    // A data message was stored: n samples, the time of the last one; last: the
    // message ended the transfer (211 with fewer than 500 samples).
    void samplesReceived(int n, double lastTime, bool last);
    void transferFinished();    // 'z'
    void transferFailed();      // 'y'
    void transferCanceled();
    void transferInterrupted(); // connection lost while running
    // The samples were emptied (or the table replaced): views drop their rows.
    void dataCleared();

private:
    void send(const QByteArray &message);

    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    std::unique_ptr<ASignalTable> m_table;
    SampleStore m_store;
    TransferState m_state = TransferState::Idle;
    qint64 m_badTimes = 0;
    bool m_cancelAnswerPending = false;
    int m_lastColumn = 0;          // column of the last sample (transfers go round the columns)
    bool m_uniqueSignals = true;   // no signal in two columns   // 'T','y' sent during a transfer, no answer yet
};
