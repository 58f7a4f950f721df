#pragma once

#include "queries/QueryRequest.h"
#include "queries/QueryResultModel.h"
#include "signals/SignalPorts.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class ClientLog;
class PackageSender;
struct ProtocolVersion;
class TimeFormats;

// One open query result: what its window shows. Created by QueryCenter::sendQuery and
// owned by the center until its window closes.
class QueryResult : public QObject
{
    Q_OBJECT
public:
    QueryResult(int key, const QueryRequest &request, qint32 serverVersionNumber, QueryTexts texts,
                QObject *parent = nullptr);

    // The query counter's value when it was opened: names it for closing, printing
    // and exporting.
    int key() const { return m_key; }
    bool isDigital() const { return m_kind == QueryKind::Digital; }
    QueryKind kind() const { return m_kind; }
    int rowCount() const { return m_rowCount; }
    const QString &baseCaption() const { return m_baseCaption; }
    const QString &description() const { return m_description; }
    // baseCaption + " (" + rows + ")", as last published.
    const QString &caption() const { return m_caption; }
    // The info line above the grid: the description until the query time arrives, then
    // that time + "; " + description.
    const QString &infoText() const { return m_infoText; }
    QueryResultModel &model() { return m_model; }
    const QueryResultModel &model() const { return m_model; }

    void addRow(QueryResultRow row);
    void setQueryTime(const vantatime &time, const TimeFormats &formats);

    // The caption follows the row count at most every 500 ms while rows pour in, and a
    // second after the last row at the latest.
    static constexpr int ImmediateUpdateMs = 500;
    static constexpr int UpdateTimerMs = 1000;
    QTimer &updateTimer() { return m_updateTimer; }
    // Publishes the caption now.
    void updateCaption();

signals:
    void captionChanged(const QString &caption);
    void infoTextChanged(const QString &text);

private:
    int m_key;
    QueryKind m_kind;
    QString m_baseCaption;
    QString m_description;
    QString m_caption;
    QString m_infoText;
    int m_rowCount = 0;
    QueryResultModel m_model;
    QTimer m_updateTimer;
    QElapsedTimer m_lastUpdate;
};

// The queries of one client: the query counter and the open results. Replies always go
// to the last opened result (the row number in a reply is not used); rows that arrive
// when no result is open are dropped. It is the signal lists' query row sink.
class QueryCenter : public QObject, public QueryRowSink
{
    Q_OBJECT
public:
    // measurement(digital, allow): sends 'W','D'|'A',0xDC with 1 or 0.
    using MeasurementSender = std::function<void(bool digital, bool allow)>;

    QueryCenter(ClientLog &log, QObject *parent = nullptr);
    ~QueryCenter() override;

    void setSender(PackageSender *sender) { m_sender = sender; }
    void setVersion(const ProtocolVersion *version) { m_version = version; }
    void setTexts(QueryTexts texts) { m_texts = std::move(texts); }
    void setTimeFormats(const TimeFormats *formats) { m_formats = formats; }
    void setMeasurementSender(MeasurementSender sender) { m_measurement = std::move(sender); }

    int counter() const { return m_counter; }
    const std::vector<std::unique_ptr<QueryResult>> &results() const { return m_results; }
    QueryResult *result(int key) const;
    QueryResult *lastResult() const { return m_results.empty() ? nullptr : m_results.back().get(); }

    // The send button: closes every open result, opens a new one (key := counter), then
    // increases the counter and sends the request with it as the query number. Returns
    // the new result.
    QueryResult *sendQuery(const QueryChoices &choices);
    // The result window closed.
    void closeResult(int key);
    // Allow (true) or forbid measurement from a result window.
    void sendMeasurement(int key, bool allow);
    // The session's data is unloaded: counter 0, dialog hidden, every result closed.
    void resetQueries();

    // QueryRowSink
    void addAnalogRow(const AnalogQueryRow &row) override;
    void addDigitalRow(const DigitalQueryRow &row) override;
    void setQueryTime(bool digital, quint16 row, const vantatime &time) override;

signals:
    void resultOpened(QueryResult *result);
    // Before the result is freed: its window goes.
    void resultClosing(QueryResult *result);
    // resetQueries: the query dialog hides.
    void queriesReset();

private:
    void closeAll();
    QString text(int index) const { return m_texts ? m_texts(index) : QString(); }

    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    const ProtocolVersion *m_version = nullptr;
    const TimeFormats *m_formats = nullptr;
    QueryTexts m_texts;
    MeasurementSender m_measurement;
    int m_counter = 0;
    std::vector<std::unique_ptr<QueryResult>> m_results;
};
