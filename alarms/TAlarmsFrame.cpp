/*
 * Keeps the client's alarm list and the models that show it. Server messages of type '@' reach
 * handleMessage, which replaces the whole list or raises or ends one alarm in the `alarms`
 * container. Each change goes to AlarmListModel with matching row signals, and AlarmFilterModel
 * narrows those rows by the local text lists in m_filter. Each alarm registers its signal number
 * for live values, which come back through the signalChanged overloads to fill value text and,
 * with auto-deletion on, remove alarms back in their normal state. Server-side choices (priority,
 * group, station, exact) are sent as subscriptions, first from firstSubscribe and again whenever
 * they change.
 */
#include "alarms/TAlarmsFrame.h"

#include "app/ClientContext.h"
#include "events/Event.h"
#include "events/EventExport.h"
#include "link/FieldCodec.h"

#include <QFileInfo>

namespace {

// Indices into the client's text table, read through text().
constexpr int kAll = 8;
constexpr int kMultiple = 232;
constexpr int kAlarmsText = 188;

// Alarm sub-messages.
constexpr char kList = 'g';
constexpr char kChange = 'h';

// Matches whole entries ignoring case: a filter entry must equal the alarm's field apart from
// case, not merely occur in it.
bool containsText(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

} // namespace

// ---- Filter ---------------------------------------------------------------------------

bool AlarmFilter::passes(const TAlarm &a) const
{
    // An empty list lets every alarm through for that field. The four fields combine with AND, and
    // the entries within one list combine with OR.
    return (voltageClass.isEmpty() || containsText(voltageClass, a.voltageClass))
           && (bay.isEmpty() || containsText(bay, a.bay)) && (type.isEmpty() || containsText(type, a.kindText))
           && (unit.isEmpty() || containsText(unit, a.unit));
}

// ---- Item models -------------------------------------------------------------------------

AlarmListModel::AlarmListModel(const TAlarmClass &alarms, const TimeFormats &formats, QObject *parent)
    : QAbstractTableModel(parent), m_alarms(alarms), m_formats(formats)
{
}

int AlarmListModel::rowCount(const QModelIndex &parent) const
{
    // Flat table: a valid parent has no children, and the rows follow the container's order.
    return parent.isValid() ? 0 : m_alarms.count();
}

int AlarmListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TAlarm *AlarmListModel::recordOf(const QModelIndex &index)
{
    // Reads back the pointer that data() stores under RecordRole. An invalid index gives null.
    return index.isValid() ? static_cast<const TAlarm *>(index.data(RecordRole).value<const void *>()) : nullptr;
}

QVariant AlarmListModel::data(const QModelIndex &index, int role) const
{
    // When at() returns null, every role gives an empty variant.
    const TAlarm *a = index.isValid() ? m_alarms.at(index.row()) : nullptr;
    if (!a)
        return {};
    switch (role) {
    case RecordRole:
        return QVariant::fromValue(static_cast<const void *>(a));
    case FlagsRole:
        return a->stateFlags;
    // Sort keys are raw values for three columns: the numeric priority instead of its mark, a
    // date-time instead of formatted text, and no value for an alarm without an end. Other columns
    // fall through to their display text.
    case SortKeyRole:
        switch (index.column()) {
        case Priority:
            return a->priority;
        case Time:
            return a->startTime.asDateTime();
        case EndTime:
            return a->endTime.empty ? QVariant() : QVariant(a->endTime.asDateTime());
        default:
            break;
        }
        [[fallthrough]];
    case Qt::DisplayRole:
        switch (index.column()) {
        case Priority:
            return priorityMark(a->priority);
        case Time:
            return a->startTime.dateTimeText(m_formats, !a->startTime.imprecise, true);
        case Station:
            return a->station;
        case VoltageClass:
            return a->voltageClass;
        case Bay:
            return a->bay;
        case Name:
            return a->name;
        case Value:
            return a->valueText;
        case EndTime:
            return a->endTime.empty ? QString() : a->endTime.dateTimeText(m_formats, !a->endTime.imprecise, true);
        default:
            return {};
        }
    default:
        return {};
    }
}

AlarmFilterModel::AlarmFilterModel(const AlarmFilter &filter, QObject *parent)
    : QAbstractProxyModel(parent), m_filter(filter)
{
}

void AlarmFilterModel::setSourceModel(QAbstractItemModel *source)
{
    // The whole switch is one reset. Old connections are dropped, new ones are made, and the row
    // map is rebuilt before the reset ends.
    beginResetModel();
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        // Unfiltered, source and proxy rows are the same numbers, so inserts and removals pass
        // through unchanged. Filtered, the row map would go stale, so the change becomes a full
        // reset, and m_rows is rebuilt once the source has finished.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) {
                    if (filtering())
                        beginResetModel();
                    else
                        beginInsertRows(QModelIndex(), first, last);
                });
        connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
            if (filtering()) {
                rebuild();
                endResetModel();
            } else {
                endInsertRows();
            }
        });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex &, int first, int last) {
                    if (filtering())
                        beginResetModel();
                    else
                        beginRemoveRows(QModelIndex(), first, last);
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (filtering()) {
                rebuild();
                endResetModel();
            } else {
                endRemoveRows();
            }
        });
        // A source reset is mirrored, and the row map is recomputed between begin and end.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            rebuild();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    // Each changed source row that the proxy shows is announced as a whole proxy
                    // row. Rows that are filtered out map to an invalid index and are skipped.
                    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
                        const QModelIndex i = mapFromSource(sourceModel()->index(r, 0));
                        if (i.isValid())
                            emit dataChanged(index(i.row(), 0), index(i.row(), columnCount() - 1));
                    }
                });
    }
    // This also runs with a null source, which leaves an empty model.
    rebuild();
    endResetModel();
}

void AlarmFilterModel::rebuild()
{
    // m_rows collects source rows in ascending order, which mapFromSource's binary search relies
    // on. With no active filter it stays empty and rows pass straight through.
    m_filtering = m_filter.active();
    m_rows.clear();
    if (!m_filtering || !sourceModel())
        return;
    const int n = sourceModel()->rowCount();
    for (int r = 0; r < n; ++r) {
        const TAlarm *a = AlarmListModel::recordOf(sourceModel()->index(r, 0));
        if (a && m_filter.passes(*a))
            m_rows.push_back(r);
    }
}

// Used after m_filter's lists change. A reset is used because any number of rows may appear or
// vanish.
void AlarmFilterModel::filterUpdated()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

QModelIndex AlarmFilterModel::index(int row, int column, const QModelIndex &parent) const
{
    // Bounds follow rowCount(), so there are no rows until a source is set.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex AlarmFilterModel::parent(const QModelIndex &) const
{
    return {};
}

int AlarmFilterModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    // Filtered, only kept rows count: with source rows 0..4 and m_rows {1, 3}, the proxy has two
    // rows.
    return m_filtering ? int(m_rows.size()) : sourceModel()->rowCount();
}

int AlarmFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex AlarmFilterModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    // A proxy row past the map gives -1 and so an invalid source index. With m_rows {1, 3}, proxy
    // row 1 maps to source row 3.
    const int row = m_filtering ? (size_t(proxyIndex.row()) < m_rows.size() ? m_rows[size_t(proxyIndex.row())] : -1)
                                : proxyIndex.row();
    return row < 0 ? QModelIndex() : sourceModel()->index(row, proxyIndex.column());
}

QModelIndex AlarmFilterModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    if (!m_filtering)
        return index(sourceIndex.row(), sourceIndex.column());
    // Binary search on the sorted map. With m_rows {1, 3}, source row 3 gives proxy row 1, and
    // source row 2 is filtered out.
    const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), sourceIndex.row());
    if (it == m_rows.end() || *it != sourceIndex.row())
        return {};
    return index(int(it - m_rows.begin()), sourceIndex.column());
}

const TAlarm *AlarmFilterModel::recordAtRow(int row) const
{
    // Goes from a proxy row to its alarm through the source's RecordRole. An out-of-range row
    // gives null.
    return AlarmListModel::recordOf(mapToSource(index(row, 0)));
}

// ---- Frame ----------------------------------------------------------------------------------

TAlarmsFrame::TAlarmsFrame(ClientContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_model(alarms, ctx.timeFormats), m_rows(m_filter)
{
    // From here on the proxy follows the alarm model's row signals.
    m_rows.setSourceModel(&m_model);
    resetLocalChoices();
    fillPriorityChoice();
    // Until fillStationChoice runs, the station choice holds only the 'all' entry with id -1.
    stationChoice.texts = QStringList{text(kAll)};
    stationChoice.ids = {-1};
    m_autoDelete = ctx.config.AlarmsAutoDeleteNormal;

    // The '@' handler, the alarm port and firstSubscribe all capture this, so the destructor
    // clears each of them again.
    ctx.dispatcher.registerHandler('@', [this](MessageReader &r) { handleMessage(r); });
    ctx.liveSignals.setAlarmPort(this);
    ctx.schema.levels.firstSubscribe = [this] { firstSubscribe(); };
    // A lost link unloads the alarm list (the next level activation subscribes it again).
    // Another schema keeps it: its alarm entries are activated again with the new level,
    // which subscribes their signals anew.
    ctx.linkLoss.add(LinkLossStep::GroupList, QStringLiteral("alarm list and view"), [this] {
        unloadList();
        // needsInit makes showAlarms refill the choice lists and send the default subscription if
        // it runs before firstSubscribe resubscribes.
        needsInit = true;
    });
}

TAlarmsFrame::~TAlarmsFrame()
{
    m_ctx.liveSignals.setAlarmPort(nullptr);
    m_ctx.schema.levels.firstSubscribe = nullptr;
    m_ctx.dispatcher.registerHandler('@', {});
}

QString TAlarmsFrame::text(int index) const
{
    return m_ctx.texts.text(index);
}

QString TAlarmsFrame::buttonCaption() const
{
    // For example, 3 active alarms out of 10 give "<text> (3/10)".
    return text(kAlarmsText) + QStringLiteral(" (") + QString::number(activeCount()) + QLatin1Char('/')
           + QString::number(totalCount()) + QLatin1Char(')');
}

// ---- Messages -------------------------------------------------------------------------------

void TAlarmsFrame::handleMessage(MessageReader &r)
{
    try {
        // The sub-type byte follows '@', and unknown sub-types are ignored.
        const char sub = r.readChar();
        if (sub == kList) {
            // The list is read in full before anything is applied, so a message cut short throws
            // before clearAlarms runs.
            const std::vector<AlarmListEntry> entries = readAlarmList(r);
            applyAlarmList(entries);
        } else if (sub == kChange) {
            applyAlarmChange(readAlarmChange(r));
        }
    } catch (const std::exception &e) {
        // Any exception from reading or applying is logged, and the message is dropped.
        m_ctx.log.log(0, QStringLiteral("EXCEPT #A01 ") + QString::fromUtf8(e.what()));
    }
}

void TAlarmsFrame::applyAlarmList(const std::vector<AlarmListEntry> &entries)
{
    // While m_bulk is nonzero, updateCounts and extendChoices emit nothing per alarm. The final
    // updateCounts reports the result once.
    ++m_bulk;
    // Clears the local filters, resets the choices and drops the previous alarms' registrations.
    clearAlarms();
    m_model.beginResetModel();
    // Inside the reset, alarmUp and insertAlarm must not emit row signals of their own.
    m_quietRows = true;
    for (const AlarmListEntry &e : entries)
        alarmUp(e.id, e.start, e.priority, &e.end);
    m_quietRows = false;
    m_model.endResetModel();
    // Rows rebuilt: filter choices, value registration. A registration may hand the
    // signal's current value over at once (and auto-deletion may remove the alarm), so
    // the alarms are taken by key.
    std::vector<qint32> keys;
    keys.reserve(size_t(alarms.count()));
    // choicesGrew only tells whether some alarm has a non-empty field, so that the second pass
    // through extendChoices is made only then.
    bool choicesGrew = false;
    alarms.forEach([&](TAlarm *a) {
        keys.push_back(a->signalKey);
        for (const QString *t : {&a->voltageClass, &a->kindText, &a->unit, &a->bay})
            choicesGrew |= !t->isEmpty();
    });
    if (choicesGrew)
        alarms.forEach([this](TAlarm *a) { extendChoices(*a); });
    for (qint32 key : keys)
        if (TAlarm *a = alarms.find(key))
            registerValues(*a);
    --m_bulk;
    updateCounts();
}

void TAlarmsFrame::applyAlarmChange(const AlarmChange &c)
{
    // A new alarm registers for its values: the binding lookup's memory is asked for
    // while the alarm list is searched.
    m_ctx.schema.levels.prefetch(c.signalNumber);
    // Kept for the digital signalChanged, which auto-deletes only after an ending message.
    lastEnded = c.ended;
    if (c.ended != 0) {
        alarmDown(c.signalNumber, c.time);
        return;
    }
    // A change carries only the signal number, so station is -1. Name, station and priority are
    // filled in by signalChanged while the name is empty.
    TId id;
    id.number = c.signalNumber;
    id.stationId = -1;
    const bool existed = alarms.find(c.signalNumber) != nullptr;
    // Priority -1 keeps TAlarm's default. alarmUp returns -1 for an alarm already listed and the
    // insert row for a new one.
    const int pos = alarmUp(id, c.time, -1, nullptr);
    // Found again because alarmUp may just have created it.
    TAlarm *a = alarms.find(c.signalNumber);
    if (!a)
        return;
    // The sound plays for every spring-up, including an alarm already listed.
    playSpringUpSound(*a);
    // Only a newly listed alarm extends the choices and registers. addingAlarm keeps the analog
    // signalChanged from auto-deleting it when bind hands over its current value.
    if (!existed && pos >= 0) {
        addingAlarm = true;
        extendChoices(*a);
        registerValues(*a);
        addingAlarm = false;
        // bind may have removed the alarm, so it is looked up again before its row is emitted.
        if (TAlarm *still = alarms.find(c.signalNumber))
            emit alarmSprangUp(alarms.positionOf(still));
    }
    updateCounts();
}

void TAlarmsFrame::enrich(TAlarm &a)
{
    // Fields come from the analog signal with this number if there is one, otherwise from the
    // digital one. A digital signal leaves unit unchanged.
    if (const TASignal *s = analogSignal(a.signalKey)) {
        a.bay = s->bay;
        a.voltageClass = s->voltageClass;
        a.unit = s->unitText;
        a.kindText = QStringLiteral("AI");
    } else if (const TDSignal *d = digitalSignal(a.signalKey)) {
        a.bay = d->bay;
        a.voltageClass = d->voltageClass;
        a.kindText = QStringLiteral("DI");
    }
}

int TAlarmsFrame::alarmUp(const TId &id, const vantatime &start, int priority, const vantatime *end)
{
    // For a listed alarm: clears ended, refreshes its fields and its end time if one is given, and
    // moves its row only when the start time changed.
    if (TAlarm *a = alarms.find(id.number)) {
        a->ended = false;
        enrich(*a);
        if (end)
            a->endTime = *end;
        // A move is needed when the times differ, or when one side is empty and the other is not.
        const bool moves = !a->startTime.sameAs(start) || a->startTime.empty != start.empty;
        a->startTime = start;
        if (moves) {
            // Out of its place and back in at the new one, the rows following.
            const int from = alarms.positionOf(a);
            // The removal is closed before slotFor is asked, so the new slot is worked out without
            // the alarm in the list.
            const bool signal = !m_quietRows;
            if (signal)
                m_model.beginRemoveRows(QModelIndex(), from, from);
            alarms.unlink(a);
            if (signal)
                m_model.endRemoveRows();
            const int to = alarms.slotFor(*a);
            if (signal)
                m_model.beginInsertRows(QModelIndex(), to, to);
            alarms.relink(a, to);
            if (signal)
                m_model.endInsertRows();
        } else {
            rowChanged(*a);
        }
        return -1;
    }
    auto a = std::make_unique<TAlarm>();
    a->signalKey = id.number;
    a->name = id.name;
    a->station = m_ctx.thestation.nameOf(id.stationId);
    // -1 means no priority was given, so TAlarm's default stays.
    if (priority != -1)
        a->priority = priority;
    a->startTime = start;
    enrich(*a);
    if (end) {
        // A listed alarm with a disappearance time has disappeared (drawn as ended).
        a->endTime = *end;
        a->ended = !end->empty;
    } else {
        // Without an end, endTime copies the start but is marked empty, so the row shows no end
        // time and has no end sort key.
        a->endTime = start;
        a->endTime.empty = true;
    }
    int pos = -1;
    insertAlarm(std::move(a), &pos);
    return pos;
}

void TAlarmsFrame::insertAlarm(std::unique_ptr<TAlarm> a, int *position)
{
    // slotFor gives the row where the alarm belongs, and the begin/end pair frames insertAt so
    // views see the row appear exactly there.
    const int pos = alarms.slotFor(*a);
    const bool signal = !m_quietRows;
    if (signal)
        m_model.beginInsertRows(QModelIndex(), pos, pos);
    alarms.insertAt(pos, std::move(a));
    if (signal)
        m_model.endInsertRows();
    *position = pos;
}

void TAlarmsFrame::alarmDown(qint32 signalNumber, const vantatime &time)
{
    TAlarm *a = alarms.find(signalNumber);
    // An unknown signal number is ignored. A known alarm stays listed, drawn as ended, until it is
    // deleted.
    if (!a)
        return;
    a->ended = true;
    a->endTime = time;
    rowChanged(*a);
}

void TAlarmsFrame::rowChanged(const TAlarm &a)
{
    // During bulk loads the surrounding reset already covers the row.
    if (m_quietRows)
        return;
    const int pos = alarms.positionOf(&a);
    if (pos >= 0)
        emit m_model.dataChanged(m_model.index(pos, 0), m_model.index(pos, AlarmListModel::ColumnCount - 1));
}

void TAlarmsFrame::registerValues(TAlarm &a)
{
    if (a.signalKind != TAlarm::Unregistered)
        return;
    // signalKind leaves Unregistered before bind. A value handed over inside bind then finds the
    // alarm registered and sets Analog or Digital, and a second call registers nothing.
    a.signalKind = TAlarm::Registered;
    // May hand the signal's current value over at once: `a` is not used afterwards.
    m_ctx.schema.levels.bind(QString(), true, a.signalKey, BindingEntry::AlarmEntry, 99);
}

void TAlarmsFrame::withdrawValues(const TAlarm &a)
{
    // Any kind other than Unregistered has a binding to drop. The call matches registerValues with
    // false.
    if (a.signalKind == TAlarm::Unregistered)
        return;
    m_ctx.schema.levels.bind(QString(), false, a.signalKey, BindingEntry::AlarmEntry, 99);
}

void TAlarmsFrame::playSpringUpSound(const TAlarm &a)
{
    int priority = a.priority;
    // A priority of 0 or less falls back to the signal's own, and there is no sound if that is not
    // positive either.
    if (priority <= 0) {
        if (const TASignal *s = analogSignal(a.signalKey))
            priority = s->priority;
        else if (const TDSignal *d = digitalSignal(a.signalKey))
            priority = d->priority;
    }
    if (priority > 0)
        m_ctx.audio.playAlarm(priority);
}

// ---- Values -----------------------------------------------------------------------------------

void TAlarmsFrame::signalChanged(const TASignal &s)
{
    // A normalised alarm is deleted and withdraws its registration (see above).
    m_ctx.schema.levels.prefetch(s.id.number);
    // A signal with no alarm still refreshes the counts.
    TAlarm *a = alarms.find(s.id.number);
    if (!a) {
        updateCounts();
        return;
    }
    a->signalKind = TAlarm::Analog;
    // An alarm added from a change message has no name yet, so its first value supplies name,
    // station and priority.
    if (a->name.isEmpty()) {
        a->name = s.id.name;
        a->station = m_ctx.thestation.nameOf(s.id.stationId);
        a->priority = s.priority;
    }
    a->stateFlags = s.status;
    a->valueText = TASignalList::valueText(s, true);
    alarms.recount(*a);
    rowChanged(*a);
    // Held back while a new alarm is being added, so the value handed over at registration cannot
    // remove it midway.
    if (m_autoDelete && !addingAlarm && a->isNormal())
        deleteIfNormal(alarms.positionOf(a));
    updateCounts();
}

void TAlarmsFrame::signalChanged(const TDSignal &s)
{
    m_ctx.schema.levels.prefetch(s.id.number);
    TAlarm *a = alarms.find(s.id.number);
    if (!a) {
        updateCounts();
        return;
    }
    a->signalKind = TAlarm::Digital;
    if (a->name.isEmpty()) {
        a->name = s.id.name;
        a->station = m_ctx.thestation.nameOf(s.id.stationId);
        a->priority = s.priority;
    }
    // The alarm is active while the state differs from the signal's normal state.
    a->active = s.state != qint16(s.normalState);
    a->stateFlags = s.status;
    const OperatorSettings &settings = m_ctx.operatorSettings;
    // States 0 and 3 take the operator-wide texts, 1 and 2 take the signal's own texts, and any
    // other state shows "-".
    switch (s.state) {
    case 0:
        a->valueText = settings.stateText0;
        break;
    case 1:
        a->valueText = s.stateText1;
        break;
    case 2:
        a->valueText = s.stateText2;
        break;
    case 3:
        a->valueText = settings.stateText3;
        break;
    default:
        a->valueText = QStringLiteral("-");
        break;
    }
    alarms.recount(*a);
    rowChanged(*a);
    // Needs the last change message to be an ending (lastEnded 1) and the signal back in its
    // normal state. Clearing lastEnded lets only one deletion follow each ending message.
    if (m_autoDelete && !a->active && lastEnded == 1) {
        lastEnded = 0;
        deleteIfNormal(alarms.positionOf(a));
    }
    updateCounts();
}

// ---- Deletion ----------------------------------------------------------------------------------

bool TAlarmsFrame::deleteIfNormal(int position)
{
    TAlarm *a = alarms.at(position);
    bool deleted = false;
    // An alarm that is not normal stays. A removed one is still owned here, so its binding is
    // withdrawn after the row signals have ended.
    if (a && a->isNormal()) {
        const bool signal = !m_quietRows;
        if (signal)
            m_model.beginRemoveRows(QModelIndex(), position, position);
        std::unique_ptr<TAlarm> owned = alarms.take(a);
        if (signal)
            m_model.endRemoveRows();
        withdrawValues(*owned);
        deleted = true;
    }
    // Counts are reported whether or not anything was deleted.
    updateCounts();
    return deleted;
}

void TAlarmsFrame::deleteAllNormal()
{
    ++m_bulk;
    std::vector<TAlarm *> normal;
    // Pointers are collected first, so the container is not changed while forEach walks it.
    alarms.forEach([&normal](TAlarm *a) {
        if (a->isNormal())
            normal.push_back(a);
    });
    if (!normal.empty()) {
        // Many rows at once: one reset instead of a removal per row.
        m_model.beginResetModel();
        std::vector<std::unique_ptr<TAlarm>> taken;
        taken.reserve(normal.size());
        for (auto it = normal.rbegin(); it != normal.rend(); ++it)
            taken.push_back(alarms.take(*it));
        m_model.endResetModel();
        for (const auto &a : taken)
            withdrawValues(*a);
    }
    --m_bulk;
    updateCounts();
}

void TAlarmsFrame::clearAlarms()
{
    // Filters are cleared and the proxy rebuilt before the alarms go, so the choices start over
    // for the next list.
    m_filter.clear();
    resetLocalChoices();
    m_rows.filterUpdated();
    std::vector<qint32> registered;
    // Keys are saved first because clear destroys the alarms, and each registered binding is
    // dropped afterwards.
    alarms.forEach([&registered](TAlarm *a) {
        if (a->signalKind != TAlarm::Unregistered)
            registered.push_back(a->signalKey);
    });
    m_model.beginResetModel();
    alarms.clear();
    m_model.endResetModel();
    for (qint32 key : registered)
        m_ctx.schema.levels.bind(QString(), false, key, BindingEntry::AlarmEntry, 99);
    updateCounts();
}

void TAlarmsFrame::unloadList()
{
    clearAlarms();
    // Lets the next firstSubscribe send the subscription again.
    m_resubscribe = true;
}

void TAlarmsFrame::updateCounts()
{
    // Bulk callers lower m_bulk and then call this once.
    if (m_bulk == 0)
        emit countsChanged();
}

// ---- Subscription -------------------------------------------------------------------------------

void TAlarmsFrame::subscribeAlarms(int priority, int groupIndex, bool exact, int stationIndex)
{
    AlarmSubscription s;
    // Indices into the group and station lists become ids, and a negative index means all (-1).
    s.groupId = groupIndex < 0 ? -1 : m_ctx.thegroup.idAt(groupIndex);
    s.priority = quint16(priority);
    s.exact = exact;
    s.stationId = stationIndex < 0 ? -1 : m_ctx.thestation.idAt(stationIndex);
    m_ctx.sendPackage(alarmSubscriptionMessage(s));
}

int TAlarmsFrame::defaultGroupIndex() const
{
    const int index = m_ctx.operatorSettings.defaultGroupIndex;
    // The configured index if it lies within the group choice, otherwise the first group, or -1
    // for an empty list.
    return index >= 0 && index < groupChoice.count() ? index : (groupChoice.count() > 0 ? 0 : -1);
}

void TAlarmsFrame::fillStationChoice(qint32 keepId)
{
    stationChoice.texts.clear();
    stationChoice.ids.clear();
    for (const NameEntry &s : m_ctx.thestation.entries()) {
        stationChoice.texts << s.name;
        stationChoice.ids << s.id;
    }
    if (stationChoice.texts.isEmpty()) {
        stationChoice.texts << text(kAll);
        stationChoice.ids << -1;
    }
    // Keeps keepId selected. An id not in the list makes indexOf return -1, which selects entry 0.
    stationChoice.selected = std::max(0, int(stationChoice.ids.indexOf(keepId)));
}

void TAlarmsFrame::fillGroupChoice(qint32 keepId)
{
    groupChoice.texts.clear();
    groupChoice.ids.clear();
    for (const NameEntry &g : m_ctx.thegroup.entries()) {
        groupChoice.texts << g.name;
        groupChoice.ids << g.id;
    }
    const int kept = groupChoice.ids.indexOf(keepId);
    // A group id not in the list falls back to the default group index.
    groupChoice.selected = kept >= 0 ? kept : defaultGroupIndex();
}

void TAlarmsFrame::fillPriorityChoice()
{
    // Entry i stands for priority i+1, since serverFilterChanged sends selected + 1. The last
    // entry (priority 4) is the starting selection.
    priorityChoice.texts = QStringList{QStringLiteral("1 ******"), QStringLiteral("2 ****"), QStringLiteral("3 **"),
                                       QStringLiteral("4 ...")};
    priorityChoice.ids.clear();
    priorityChoice.selected = priorityChoice.count() - 1;
}

void TAlarmsFrame::showAlarms(bool visible)
{
    if (groupChoice.count() > 0)
        groupChoice.selected = defaultGroupIndex();
    bool subscribed = false;
    // On the first call, fills all choices and subscribes with priority 4, the default group, not
    // exact, and station index 0.
    if (needsInit) {
        fillStationChoice(-1);
        fillGroupChoice(-2);
        groupChoice.selected = defaultGroupIndex();
        fillPriorityChoice();
        subscribeAlarms(4, defaultGroupIndex(), false, 0);
        needsInit = false;
        subscribed = true;
    }
    // Visible: shows the window without subscribing again. Hidden: resets station and priority and
    // subscribes with the defaults unless that was just done.
    if (visible) {
        emit choicesChanged();
        emit visibilityRequested(true);
        return;
    }
    stationChoice.selected = 0;
    priorityChoice.selected = priorityChoice.count() - 1;
    if (!subscribed)
        subscribeAlarms(4, defaultGroupIndex(), false, 0);
    emit choicesChanged();
}

void TAlarmsFrame::firstSubscribe()
{
    // The first level activation shows the alarms hidden, which sends the default subscription.
    // Later activations resubscribe only after unloadList.
    if (firstSubscription) {
        showAlarms(false);
        firstSubscription = false;
        m_resubscribe = false;
        return;
    }
    if (!m_resubscribe)
        return;
    // The list was unloaded (a lost link, another schema): the server sends it again
    // for the choices the window shows, which are kept where the lists still have them.
    m_resubscribe = false;
    // The selected ids are read before the lists are refilled, so the same station and group stay
    // selected if they are still present.
    fillStationChoice(stationChoice.idAt(stationChoice.selected));
    fillGroupChoice(groupChoice.idAt(groupChoice.selected));
    if (priorityChoice.count() == 0)
        fillPriorityChoice();
    needsInit = false;
    emit choicesChanged();
    serverFilterChanged();
}

void TAlarmsFrame::serverFilterChanged()
{
    // Priority entries 0..3 become priorities 1..4. For example, selection 1 subscribes from
    // priority 2 on.
    subscribeAlarms(priorityChoice.selected + 1, groupChoice.selected, exactPriority, stationChoice.selected);
}

void TAlarmsFrame::setExactPriority(bool exact)
{
    if (exact == exactPriority)
        return;
    exactPriority = exact;
    serverFilterChanged();
    emit choicesChanged();
}

void TAlarmsFrame::windowHidden()
{
    // Only a change of exact sends a new subscription. The priority reset alone is not sent.
    priorityChoice.selected = priorityChoice.count() - 1;
    if (exactPriority)
        setExactPriority(false);
    emit choicesChanged();
}

// ---- Local filters ------------------------------------------------------------------------------

QStringList &TAlarmsFrame::filterTexts(AlarmChoice which)
{
    switch (which) {
    case AlarmChoice::VoltageClass:
        return m_filter.voltageClass;
    case AlarmChoice::Bay:
        return m_filter.bay;
    case AlarmChoice::Type:
        return m_filter.type;
    case AlarmChoice::Unit:
    // Unit and any other value map to the unit filter.
    default:
        return m_filter.unit;
    }
}

void TAlarmsFrame::resetLocalChoices()
{
    for (ChoiceList &c : m_choices) {
        // Each local choice gets 'all' at entry 0 and 'multiple' last, with ids -1. filterChanged
        // relies on this layout.
        c.texts = QStringList{text(kAll), text(kMultiple)};
        c.ids = {-1, -1};
        c.selected = 0;
    }
    emit choicesChanged();
}

void TAlarmsFrame::extendChoices(const TAlarm &a)
{
    const std::pair<AlarmChoice, const QString *> fields[] = {{AlarmChoice::VoltageClass, &a.voltageClass},
                                                              {AlarmChoice::Type, &a.kindText},
                                                              {AlarmChoice::Unit, &a.unit},
                                                              {AlarmChoice::Bay, &a.bay}};
    bool changed = false;
    for (const auto &[which, value] : fields) {
        ChoiceList &c = choice(which);
        // Values already listed are skipped. This check is case-sensitive, unlike the filter
        // match.
        if (value->isEmpty() || c.texts.contains(*value))
            continue;
        const QString remembered = c.selectedText();
        QStringList entries = c.texts;
        // The first and last entries are stripped before adding. For example, {all, AI, multiple}
        // plus DI becomes {all, AI, DI, multiple}.
        if (entries.size() > 1) {
            entries.removeLast();
            entries.removeFirst();
        }
        entries << *value;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const QString &x, const QString &y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
        c.texts = QStringList{text(kAll)} + entries + QStringList{text(kMultiple)};
        c.ids = QList<qint32>(c.texts.size(), -1);
        // The selection follows the remembered text, and a text no longer present selects 'all'.
        c.selected = std::max(0, int(c.texts.indexOf(remembered)));
        changed = true;
    }
    // No choicesChanged while m_bulk is nonzero.
    if (changed && m_bulk == 0)
        emit choicesChanged();
}

void TAlarmsFrame::filterChanged(AlarmChoice which, int entry)
{
    ChoiceList &c = choice(which);
    // An out-of-range entry keeps the old selection.
    if (entry >= 0 && entry < c.count())
        c.selected = entry;
    // The last entry, 'multiple', asks the window for texts, which come back through
    // setMultipleSelection. Entry 0 and out-of-range entries clear this filter.
    if (entry == c.count() - 1 && entry > 0) {
        emit multipleSelectionRequested(which);
        return;
    }
    QStringList &list = filterTexts(which);
    list.clear();
    if (entry > 0 && entry < c.count() - 1)
        list << c.texts[entry];
    m_rows.filterUpdated();
    updateCounts();
}

void TAlarmsFrame::setMultipleSelection(AlarmChoice which, const QStringList &texts)
{
    // The texts replace the filter as given, and an empty list lets every alarm through.
    filterTexts(which) = texts;
    m_rows.filterUpdated();
    updateCounts();
}

// ---- Automatic deletion --------------------------------------------------------------------------

bool TAlarmsFrame::setAutoDelete(bool on)
{
    // The setting takes effect at once even if saving fails, and false tells the caller it was not
    // stored.
    m_autoDelete = on;
    const QString file = m_ctx.config.fileName;
    if (file.isEmpty()) {
        m_ctx.log.log(0, QStringLiteral("AlarmsAutoDeleteNormal not saved: no configuration file in use"));
        return false;
    }
    if (writeConfigurationKey(file, QStringLiteral("AlarmsAutoDeleteNormal"), on ? QStringLiteral("1") : QStringLiteral("0"))) {
        m_ctx.config.AlarmsAutoDeleteNormal = on;
        return true;
    }
    const QFileInfo info(file);
    QString why;
    // Reasons are tried in turn: a missing file in an unwritable folder, a read-only file, an
    // unwritable folder around an existing file, and otherwise a read or replace failure.
    if (!info.exists() && !QFileInfo(info.absolutePath()).isWritable())
        why = QStringLiteral("its folder is not writable");
    else if (info.exists() && !info.isWritable())
        why = QStringLiteral("the file is not writable");
    else if (!QFileInfo(info.absolutePath()).isWritable())
        why = QStringLiteral("its folder is not writable (the file is replaced as a whole)");
    else
        why = QStringLiteral("the file could not be read or replaced");
    m_ctx.log.log(0, QStringLiteral("AlarmsAutoDeleteNormal not saved to ") + file + QStringLiteral(": ") + why);
    return false;
}

// ---- Other windows ------------------------------------------------------------------------------

void TAlarmsFrame::showObjectHistory(const TAlarm &a)
{
    try {
        // Called only when an object-history port is wired.
        if (ObjectHistoryPort *port = m_ctx.liveSignals.wiring.objectHistory)
            port->showObjectHistory(a.signalKey, a.name);
    } catch (const std::exception &) {
        // Failures are ignored: the alarm window stays as it is.
    }
}

void TAlarmsFrame::showOnSchema(const TAlarm &a)
{
    m_ctx.schema.levels.showObject(a.signalKey);
}

// ---- Export -------------------------------------------------------------------------------------

QString TAlarmsFrame::exportHeader(ExportForm form) const
{
    // The header widths mirror exportLine: 7 for priority, start-time columns ordered by
    // timeFirst(), then 20, 20 and 10, then the end-time columns.
    ExportLineBuilder b{form, {}};
    const QString priority = text(90).left(7);
    b.out += b.padded() ? padField(priority, 7) : priority;
    b.out += QStringLiteral("; ");
    b.field(QString(), 2);
    b.field(text(136), 8, FieldAlign::Right);
    if (m_ctx.timeFormats.timeFirst()) {
        b.field(QString(), 3);
        b.field(QString(), 8, FieldAlign::Right);
    } else {
        b.field(QString(), 8);
        b.field(QString(), 3, FieldAlign::Right);
    }
    b.blank();
    b.spaced(text(24), 20);
    b.spaced(text(9), 20);
    b.spaced(text(15), 10);
    b.field(QString(), 2);
    b.field(text(136), 8, FieldAlign::Right);
    b.field(QString(), 8, FieldAlign::Right);
    return b.out;
}

QString TAlarmsFrame::exportLine(const TAlarm &a, ExportForm form) const
{
    const TimeFormats &formats = m_ctx.timeFormats;
    ExportLineBuilder b{form, {}};
    b.spaced(priorityMark(a.priority), 7);
    exportStartTime(b, a.startTime, formats);
    b.blank();
    b.spaced(a.station, 20);
    b.spaced(a.name, 20);
    b.spaced(a.valueText, 10, FieldAlign::Right);
    exportEndTime(b, a.endTime, formats);
    return b.out;
}

void TAlarmsFrame::writeExport(ExportWriter &out, ExportForm form) const
{
    out.writeLine(exportHeader(form));
    alarms.forEach([&](const TAlarm *a) { out.writeLine(exportLine(*a, form)); });
}

// ---- Signals by number ------------------------------------------------------------------------------

quint64 TAlarmsFrame::signalListsStamp() const
{
    const TASignalList &a = m_ctx.liveSignals.analog;
    const TDSignalList &d = m_ctx.liveSignals.digital;
    // Builds a stamp from the sizes, the received counts and the addresses of the first analog,
    // first digital and last analog entries. A different stamp tells signalByNumber the lists may
    // have changed since the index was built.
    quint64 h = quint64(a.size()) * 1000003u ^ quint64(d.size()) * 7919u;
    h ^= quint64(a.receivedCount()) << 20 ^ quint64(d.receivedCount()) << 40;
    h ^= quintptr(a.at(0)) ^ (quintptr(d.at(0)) << 1) ^ (quintptr(a.at(a.size() - 1)) << 2);
    return h;
}

void TAlarmsFrame::rebuildSignalIndex()
{
    m_analogIndex.clear();
    m_digitalIndex.clear();
    // Only the first signal with a given non-negative number is indexed. The stored value is the
    // signal's own index, used with list.at().
    for (const auto &s : m_ctx.liveSignals.analog)
        if (s->id.number >= 0 && !m_analogIndex.contains(s->id.number))
            m_analogIndex.insert(s->id.number, s->index);
    for (const auto &s : m_ctx.liveSignals.digital)
        if (s->id.number >= 0 && !m_digitalIndex.contains(s->id.number))
            m_digitalIndex.insert(s->id.number, s->index);
    m_signalStamp = signalListsStamp();
}

template<class List>
auto TAlarmsFrame::signalByNumber(const List &list, const QHash<qint32, int> &index, qint32 number)
    -> decltype(list.at(0))
{
    // At most two lookups. A hit is checked against the signal's number, and a stale hit or a miss
    // with a changed stamp rebuilds the index and tries again. A miss with an unchanged stamp
    // returns null at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto it = index.constFind(number);
        if (it != index.constEnd()) {
            auto *s = list.at(*it);
            if (s && s->id.number == number)
                return s;
        } else if (m_signalStamp == signalListsStamp()) {
            return nullptr;
        }
        rebuildSignalIndex();
    }
    return nullptr;
}

const TASignal *TAlarmsFrame::analogSignal(qint32 number)
{
    return signalByNumber(m_ctx.liveSignals.analog, m_analogIndex, number);
}

const TDSignal *TAlarmsFrame::digitalSignal(qint32 number)
{
    return signalByNumber(m_ctx.liveSignals.digital, m_digitalIndex, number);
}
