/*
 * Sends query requests and collects their replies. QueryCenter builds and sends each request, owns
 * the open QueryResult objects and routes every incoming row and query time to the most recently
 * opened one. A QueryResult stores rows in its model and publishes a caption with the row count,
 * throttled by an elapsed timer and a single-shot timer. resultClosing is emitted while the result
 * still exists.
 */
#include "queries/QueryCenter.h"

#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/PackageSender.h"
#include "signals/vantatime.h"

QueryResult::QueryResult(int key, const QueryRequest &request, qint32 serverVersionNumber, QueryTexts texts,
                         QObject *parent)
    : QObject(parent),
      m_key(key),
      m_kind(request.kind),
      m_baseCaption(request.baseCaption),
      m_description(request.description),
      m_caption(request.baseCaption),
      m_infoText(request.description),
      m_model(request.kind, serverVersionNumber, std::move(texts), this)
{
    // Restarted by every row, so it fires UpdateTimerMs after the last row.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(UpdateTimerMs);
    connect(&m_updateTimer, &QTimer::timeout, this, &QueryResult::updateCaption);
}

void QueryResult::addRow(QueryResultRow row)
{
    ++m_rowCount;
    m_model.append(std::move(row));
    m_updateTimer.start();
    // The first row, or a row arriving more than ImmediateUpdateMs after the last publish, updates
    // at once. Example: rows every 100 ms publish about every 500 ms, and once more a second after
    // the last row.
    if (!m_lastUpdate.isValid() || m_lastUpdate.elapsed() > ImmediateUpdateMs)
        updateCaption();
}

void QueryResult::updateCaption()
{
    m_lastUpdate.start();
    const QString caption = m_baseCaption + QStringLiteral(" (") + QString::number(m_rowCount) + QLatin1Char(')');
    // m_lastUpdate restarts before this check, so an unchanged caption still counts as an update
    // for throttling.
    if (caption == m_caption)
        return;
    m_caption = caption;
    emit captionChanged(m_caption);
}

void QueryResult::setQueryTime(const vantatime &time, const TimeFormats &formats)
{
    // The date-time text without markers starts with a blank; the info line does not.
    m_infoText = time.dateTimeText(formats, false, false).trimmed() + QStringLiteral("; ") + m_description;
    emit infoTextChanged(m_infoText);
}

// ---------------------------------------------------------------------------------

QueryCenter::QueryCenter(ClientLog &log, QObject *parent) : QObject(parent), m_log(log) {}

QueryCenter::~QueryCenter() = default;

QueryResult *QueryCenter::result(int key) const
{
    for (const auto &r : m_results)
        if (r->key() == key)
            return r.get();
    return nullptr;
}

QueryResult *QueryCenter::sendQuery(const QueryChoices &choices)
{
    // The request number is counter+1, while the new result's key is the current counter. Example:
    // counter 3 gives key 3 and query number 4.
    const QueryRequest request = buildQueryRequest(choices, quint16(m_counter + 1), m_texts);
    // Closing first leaves only the new result open, so lastResult() receives the replies.
    closeAll();
    const qint32 serverVersion = m_version ? m_version->serverVersionNumber : 0;
    m_results.push_back(std::make_unique<QueryResult>(m_counter, request, serverVersion, m_texts));
    QueryResult *opened = m_results.back().get();
    emit resultOpened(opened);
    ++m_counter;
    if (m_sender)
        m_sender->sendPackage(request.message());
    if (m_log.enabled(ClientLog::Debug))
        m_log.log(ClientLog::Debug, QStringLiteral("Query %1 sent: %2, filter bits 0x%3")
                                        .arg(request.number)
                                        .arg(request.description)
                                        .arg(request.filterBits, 2, 16, QLatin1Char('0')));
    return opened;
}

void QueryCenter::closeResult(int key)
{
    for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if ((*it)->key() != key)
            continue;
        // Moving the result out keeps it alive through resultClosing; it is freed when gone leaves
        // scope, after the signal returns.
        std::unique_ptr<QueryResult> gone = std::move(*it);
        m_results.erase(it);
        emit resultClosing(gone.get());
        return;
    }
}

void QueryCenter::closeAll()
{
    while (!m_results.empty())
        closeResult(m_results.front()->key());
}

void QueryCenter::sendMeasurement(int key, bool allow)
{
    const QueryResult *r = result(key);
    if (r && m_measurement)
        m_measurement(r->isDigital(), allow);
}

void QueryCenter::resetQueries()
{
    // queriesReset is emitted before the results close.
    m_counter = 0;
    emit queriesReset();
    closeAll();
}

void QueryCenter::addAnalogRow(const AnalogQueryRow &row)
{
    if (QueryResult *r = lastResult())
        r->addRow(queryResultRow(row, m_texts));
}

void QueryCenter::addDigitalRow(const DigitalQueryRow &row)
{
    if (QueryResult *r = lastResult())
        r->addRow(queryResultRow(row, m_texts));
}

void QueryCenter::setQueryTime(bool, quint16, const vantatime &time)
{
    QueryResult *r = lastResult();
    if (!r)
        return;
    // When no formats are set, a default-constructed TimeFormats is used.
    static const TimeFormats defaults;
    r->setQueryTime(time, m_formats ? *m_formats : defaults);
}
