/*
 * Holds the lines of the server's log in a list model that batches appends the same way as the
 * query grid: lines wait in a pending vector and a single queued flush inserts them. ServerLogUnit
 * builds the '2','e' range request, rejects ranges that run backwards, and routes '2' replies into
 * the model. setTime starts the flow: it stores the hour range, emits the signals and sends the
 * request.
 */
#include "queries/ServerLogModel.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"

#include <QMetaObject>

ServerLogModel::ServerLogModel(QObject *parent) : QAbstractListModel(parent) {}

void ServerLogModel::append(QString line)
{
    m_pending.push_back(std::move(line));
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ServerLogModel::flush, Qt::QueuedConnection);
    }
}

void ServerLogModel::flush()
{
    m_flushQueued = false;
    if (m_pending.empty())
        return;
    const int first = int(m_lines.size());
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    m_lines.insert(m_lines.end(), std::make_move_iterator(m_pending.begin()), std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

void ServerLogModel::clear()
{
    // Pending lines are dropped as well, so a flush still queued from before a 'r' inserts
    // nothing. The reset is skipped when no lines were inserted.
    m_pending.clear();
    if (m_lines.empty())
        return;
    beginResetModel();
    m_lines.clear();
    // Releases the capacity a large log left behind.
    m_lines.shrink_to_fit();
    endResetModel();
}

QStringList ServerLogModel::lines() const
{
    QStringList out;
    // Pending lines are included, so a copy taken before the next flush still holds every line
    // received.
    out.reserve(lineCount());
    for (const QString &l : m_lines)
        out << l;
    for (const QString &l : m_pending)
        out << l;
    return out;
}

int ServerLogModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant ServerLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_lines[size_t(index.row())];
    return {};
}

// ---------------------------------------------------------------------------------

ServerLogUnit::ServerLogUnit(ClientLog &log, QObject *parent) : QObject(parent), m_log(log), m_model(this) {}

QByteArray ServerLogUnit::requestMessage(const vantatime &start, const vantatime &end)
{
    // Type '2', sub-type 'e', then the start and end times in that order.
    MessageWriter w{'2', 'e'};
    writeTime(w, start);
    writeTime(w, end);
    return w.bytes();
}

bool ServerLogUnit::validRange(const vantatime &start, const vantatime &end)
{
    // Compared by their day counts; the fields are the truth, so bring them up to date.
    vantatime s = start, e = end;
    // The parameters are const, so the day counts are brought up to date on copies.
    s.recalc();
    e.recalc();
    return !e.isEarlier(s, false);
}

void ServerLogUnit::setTime(const vantatime &serverTime)
{
    // Both signals go out before the request, so the window shows the range and itself before any
    // reply lines arrive.
    m_start = serverTime.hourStart(0);
    m_end = serverTime.hourStart(1);
    emit rangeChanged(m_start, m_end);
    emit showRequested();
    requestRange(m_start, m_end);
}

bool ServerLogUnit::requestRange(const vantatime &start, const vantatime &end)
{
    if (!validRange(start, end)) {
        m_log.log(ClientLog::Standard, QStringLiteral("Server log: range not sent, its end precedes its start"));
        return false;
    }
    m_start = start;
    m_end = end;
    // Without a sender the range is still stored and true is returned; nothing is sent.
    if (m_sender)
        m_sender->sendPackage(requestMessage(start, end));
    return true;
}

void ServerLogUnit::handleMessage(MessageReader &r)
{
    const char sub = r.readChar();
    // Unknown sub-types are ignored and leave the model unchanged.
    switch (sub) {
    case 'h': {
        QString line = r.readString();
        m_model.append(std::move(line));
        return;
    }
    case 'r':
        m_model.clear();
        return;
    case 'z':
        m_model.append(QStringLiteral("OK"));
        return;
    default:
        return;
    }
}
