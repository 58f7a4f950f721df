/*
 * Holds the link-loss banner's state: linkDown opens the notice once per outage, attemptStarted
 * counts retries, and once linkUp has been called, dataReady starts waiting that valueArrived or
 * the grace timer ends.
 */
#include "app/LinkLossNotice.h"

#include "app/language.h"

LinkLossNotice::LinkLossNotice(std::function<QString(int)> texts, QObject *parent)
    : QObject(parent), m_texts(std::move(texts))
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(QuietSchemaGraceMs);
    connect(&m_grace, &QTimer::timeout, this, [this] {
        if (m_waitingForValues)
            end();
    });
}

void LinkLossNotice::linkDown(const QDateTime &at)
{
    m_linkUp = false;
    m_waitingForValues = false;
    m_grace.stop();
    // A repeated loss resets the link flags but keeps the first loss time and the attempt count.
    if (m_active)
        return; // still the first loss: its time stays
    m_active = true;
    m_attempts = 0;
    m_since = at;
    emit changed();
}

void LinkLossNotice::linkUp()
{
    m_linkUp = true;
}

void LinkLossNotice::attemptStarted()
{
    if (!m_active)
        return;
    ++m_attempts;
    emit changed();
}

void LinkLossNotice::dataReady()
{
    // dataReady before linkUp is ignored, so waiting starts only after the link is back.
    if (!m_active || !m_linkUp)
        return;
    m_waitingForValues = true;
    m_grace.start();
}

void LinkLossNotice::end()
{
    m_active = false;
    m_waitingForValues = false;
    m_grace.stop();
    m_attempts = 0;
    emit changed();
}

QString LinkLossNotice::text() const
{
    if (!m_active)
        return QString();
    QString line = m_texts(TextTable::LinkLostBanner).arg(m_since.toString(QStringLiteral("HH:mm:ss")));
    // Example: since 14:02:11 with 3 attempts, the banner text gets " (" plus the attempts entry
    // for 3 plus ")".
    if (m_attempts > 0)
        line += QStringLiteral(" (") + m_texts(TextTable::ReconnectAttempts).arg(m_attempts) + QLatin1Char(')');
    return line;
}
