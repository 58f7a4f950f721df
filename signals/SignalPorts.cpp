#include "signals/SignalPorts.h"

#include "app/ClientLog.h"
#include "link/PackageSender.h"
#include "signals/TASignalUnit.h"
#include "signals/TDSignalUnit.h"

namespace {

void debugLine(ClientLog *log, const QString &text)
{
    if (log && log->enabled(ClientLog::Debug))
        log->log(ClientLog::Debug, text);
}

} // namespace

// ---------------------------------------------------------------------------------

void SignalWiring::send(const QByteArray &message) const
{
    // With no sender set, the message is dropped.
    if (sender)
        sender->sendPackage(message);
}

bool SignalWiring::debug() const
{
    return log && log->enabled(ClientLog::Debug);
}

void SignalWiring::logLine(int level, const QString &text) const
{
    // The level passes through unchecked, unlike debugLine.
    if (log)
        log->log(level, text);
}

// ---------------------------------------------------------------------------------

void LogOnlyAlarmPort::signalChanged(const TASignal &signal)
{
    debugLine(m_log, QStringLiteral("alarms: analog signal %1 changed").arg(signal.id.number));
}

void LogOnlyAlarmPort::signalChanged(const TDSignal &signal)
{
    debugLine(m_log, QStringLiteral("alarms: digital signal %1 changed").arg(signal.id.number));
}

bool LogOnlyControlPort::requestControl(int controlIndex)
{
    debugLine(m_log, QStringLiteral("controls: request control %1 (no controls)").arg(controlIndex));
    // Refusal makes LiveSignals::openSignal open the digital-only dialog for a signal whose
    // pseudoMode is not 1.
    return false;
}

void LogOnlyControlPort::openDigitalOnlyDialog(int digitalIndex)
{
    debugLine(m_log, QStringLiteral("controls: digital-only dialog of digital signal %1 (no controls)").arg(digitalIndex));
}

void LogOnlyControlPort::showDigitalInformation(const TDSignal &signal, const DigitalInfoRecord &)
{
    debugLine(m_log, QStringLiteral("controls: information of digital signal %1 (no dialog)").arg(signal.id.number));
}

void LogOnlyAnalogDialogPort::openDialog(TASignal &signal)
{
    // Logged at Standard level, so an opened dialog is recorded even with debug logging off.
    if (m_log)
        m_log->log(ClientLog::Standard, QStringLiteral("analog.open ") + QString::number(signal.id.number));
}

void LogOnlyAnalogDialogPort::showInformation(const AnalogInfoRecord &record)
{
    debugLine(m_log, QStringLiteral("analog information of %1 (no window)").arg(record.number));
}

void LogOnlyQueryRowSink::addAnalogRow(const AnalogQueryRow &row)
{
    debugLine(m_log, QStringLiteral("query: analog row %1 signal %2").arg(row.row).arg(row.id.number));
}

void LogOnlyQueryRowSink::addDigitalRow(const DigitalQueryRow &row)
{
    debugLine(m_log, QStringLiteral("query: digital row %1 signal %2").arg(row.row).arg(row.id.number));
}

void LogOnlyQueryRowSink::setQueryTime(bool digital, quint16 row, const vantatime &)
{
    // The digital flag only chooses the word in the log line.
    debugLine(m_log, QStringLiteral("query: %1 time row %2").arg(digital ? "digital" : "analog").arg(row));
}

void LogOnlyObjectHistoryPort::showObjectHistory(qint32 objectId, const QString &name)
{
    debugLine(m_log, QStringLiteral("events: object history of %1 %2 (no event views)").arg(objectId).arg(name));
}

void LogOnlySignalTablePort::showSignalTable(const TASignal &signal)
{
    debugLine(m_log, QStringLiteral("tables: table of analog signal %1 (no tables)").arg(signal.id.number));
}

void LogOnlySignalTablePort::showSignalChart(const TASignal &signal)
{
    debugLine(m_log, QStringLiteral("tables: chart of analog signal %1 (no trends)").arg(signal.id.number));
}
