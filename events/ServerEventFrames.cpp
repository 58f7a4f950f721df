/*
 * Drives the current-event, history and object-history views. Each frame holds a model whose list
 * keeps the records, keeps the choice lists for the local filters, and sends subscription, history
 * and acknowledgement requests through the context. New records extend the choice lists before
 * insertion, and acknowledged ones are taken out. Filter choices build an EventFilter that is
 * handed to the model before the row count and caption are refreshed. ServerHistoryFrame adds a
 * time range, a pause hold and batch ends, and ServerObjectFrame narrows a history to one object,
 * selected by mode 'N' in the shared code.
 */
#include "events/ServerEventFrames.h"

#include "app/ClientContext.h"
#include "events/EventExport.h"

#include <algorithm>

namespace {

constexpr int kAll = 8;
constexpr int kMultiple = 232;

// 00:00:00 of the value's day (the flags of a moment the operator reads).
vantatime dayStart(const vantatime &t)
{
    // Taking off the value's own hour, minute and second leaves 00:00:00 of the same day.
    vantatime d = t.added(-t.hour, -t.minute, 0, 0, 0, -t.second);
    d.imprecise = false;
    d.invalid = false;
    return d;
}

// Returns a copy with the imprecise, invalid and empty flags cleared; both range ends are stored
// this way.
vantatime precise(vantatime t)
{
    t.imprecise = false;
    t.invalid = false;
    t.empty = false;
    return t;
}

} // namespace

// The model receives the inverse of the EventsSortedByID setting, and the row model is built over
// it.
ServerEventFrame::ServerEventFrame(ClientContext &ctx, char mode, QObject *parent)
    : QObject(parent),
      m_ctx(ctx),
      m_mode(mode),
      m_model(!ctx.config.EventsSortedByID, &ctx.timeFormats),
      m_rows(&m_model)
{
    baseCaption = text(mode == 'E' ? 59 : 58);
    resetChoices();
    fillPriorityChoice();
    showCount(-1);
}

ServerEventFrame::~ServerEventFrame() = default;

QString ServerEventFrame::text(int index) const { return m_ctx.texts.text(index); }

void ServerEventFrame::sendPackage(const QByteArray &message) { m_ctx.sendPackage(message); }

// Alarm and any value outside the switch give the alarm list.
ChoiceList &ServerEventFrame::choice(EventChoice which)
{
    switch (which) {
    case EventChoice::Station: return m_station;
    case EventChoice::VoltageClass: return m_voltageClass;
    case EventChoice::Bay: return m_bay;
    case EventChoice::Type: return m_type;
    case EventChoice::Unit: return m_unit;
    case EventChoice::Alarm: break;
    }
    return m_alarm;
}

QString ServerEventFrame::caption() const
{
    return baseCaption + QStringLiteral(" (") + countLabel + QLatin1Char(' ') + text(60) + QLatin1Char(')');
}

QString ServerEventFrame::sortedByText() const { return text(events().timeOrder ? 136 : 13); }

// Each text choice is reset to two entries, the all text and the multiple text, both with id -1.
// The alarm choice gets three texts and no ids.
void ServerEventFrame::resetChoices()
{
    for (ChoiceList *c : {&m_station, &m_voltageClass, &m_bay, &m_type, &m_unit}) {
        c->texts = QStringList{text(kAll), text(kMultiple)};
        c->ids = {-1, -1};
        c->selected = 0;
    }
    m_alarm.texts = QStringList{text(kAll), text(5), text(6)};
    m_alarm.ids.clear();
    m_alarm.selected = 0;
    emit choicesChanged();
}

// Selects the last of the four levels; serverFilterChanged sends the index plus one, so this
// default subscribes at priority 4.
void ServerEventFrame::fillPriorityChoice()
{
    priorityChoice.texts = QStringList{QStringLiteral("1 ******"), QStringLiteral("2 ****"), QStringLiteral("3 **"),
                                       QStringLiteral("4 ...")};
    priorityChoice.ids.clear();
    priorityChoice.selected = priorityChoice.count() - 1;
}

// Uses the operator's default group when it lies within the choice; otherwise the first group, or
// -1 when there are none.
int ServerEventFrame::defaultGroupIndex() const
{
    const int index = m_ctx.operatorSettings.defaultGroupIndex;
    return index >= 0 && index < groupChoice.count() ? index : (groupChoice.count() > 0 ? 0 : -1);
}

qint32 ServerEventFrame::groupIdAt(int index) const { return index < 0 ? -1 : m_ctx.thegroup.idAt(index); }

void ServerEventFrame::fillGroupChoice()
{
    groupChoice.texts.clear();
    groupChoice.ids.clear();
    for (const NameEntry &g : m_ctx.thegroup.entries()) {
        groupChoice.texts << g.name;
        groupChoice.ids << g.id;
    }
    groupChoice.selected = defaultGroupIndex();
}

void ServerEventFrame::fillStationChoice()
{
    m_station.texts.clear();
    m_station.ids.clear();
    for (const NameEntry &s : m_ctx.thestation.entries()) {
        m_station.texts << s.name;
        m_station.ids << s.id;
    }
    // An empty station table gets the all entry, so the list keeps at least two entries with the
    // multiple entry last.
    if (m_station.texts.isEmpty()) {
        m_station.texts << text(kAll);
        m_station.ids << -1;
    }
    m_station.texts << text(kMultiple);
    m_station.ids << -1;
    m_station.selected = 0;
}

// Adds each new non-empty text to the choice list that lacks it. The first and last entries stay
// at the ends, and the middle is sorted case-insensitively. The selection is found again by its
// text.
void ServerEventFrame::extendChoices(const Event &e)
{
    const std::pair<ChoiceList *, const QString *> fields[] = {
        {&m_station, &e.station.str()}, {&m_voltageClass, &e.voltageClass.str()}, {&m_type, &e.kindText.str()},
        {&m_unit, &e.unit.str()},       {&m_bay, &e.bay.str()}};
    bool changed = false;
    for (const auto &[c, value] : fields) {
        if (value->isEmpty() || c->texts.contains(*value))
            continue;
        const QString remembered = c->selectedText();
        // Entries between "All" and "Multiple...", with their identifiers.
        QList<std::pair<QString, qint32>> entries;
        for (int i = 0; i < c->count(); ++i)
            entries.append({c->texts[i], c->idAt(i)});
        // Only lists of two or more entries lose their ends; a one-entry list keeps its entry in
        // the middle.
        if (entries.size() > 1) {
            entries.removeLast();
            entries.removeFirst();
        }
        entries.append({*value, -1});
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        c->texts.clear();
        c->ids.clear();
        c->texts << text(kAll);
        c->ids << -1;
        for (const auto &[t, id] : entries) {
            c->texts << t;
            c->ids << id;
        }
        c->texts << text(kMultiple);
        c->ids << -1;
        // indexOf gives -1 when the remembered text is gone, and max turns that into entry 0.
        c->selected = std::max(0, int(c->texts.indexOf(remembered)));
        changed = true;
    }
    if (changed)
        emit choicesChanged();
}

void ServerEventFrame::addEvent(EventPtr event)
{
    if (!event)
        return;
    extendChoices(*event);
    // Priority is read before the move. The counter grows unless the record was a duplicate, so a
    // held record counts too.
    const bool urgent = event->priority == 1;
    if (m_model.insert(std::move(event)) != LinkedListEvent::Duplicate && urgent)
        ++priorityOneCount;
}

void ServerEventFrame::removeAcknowledged(qint32 eventId)
{
    EventPtr e = m_model.takeId(eventId);
    if (!e)
        return;
    // The counter only decreases while above zero, and the alarm stops on the step that reaches
    // zero.
    if (e->priority == 1 && priorityOneCount > 0 && --priorityOneCount == 0)
        m_ctx.audio.stopAlarm();
    // Emptying the list hides the window and signals both visibility and emptiness.
    if (events().count() == 0) {
        setWindowVisible(false);
        emit visibilityRequested(false);
        emit becameEmpty();
    }
}

void ServerEventFrame::setAckTime(qint32 eventId, const vantatime &time)
{
    Event *e = m_model.setAckTime(eventId, time);
    if (!e)
        return;
    // The row is looked up after the model has updated the record. A record filtered out gives -1
    // and requests no selection.
    const int row = events().rowOf(e);
    if (row >= 0)
        emit selectRowRequested(row);
}

void ServerEventFrame::clear()
{
    m_model.clearAll();
    priorityOneCount = 0;
    resetChoices();
    // In mode 'E' the station list is left at the two default entries.
    if (m_mode != 'E')
        fillStationChoice();
    applyFilter();
    showCount(-1);
}

void ServerEventFrame::hideAndClear()
{
    // Unlike clear, the station list is not refilled, and needsInit is cleared so a later
    // showCurrent skips its first-time subscription.
    needsInit = false;
    m_model.clearAll();
    priorityOneCount = 0;
    resetChoices();
    applyFilter();
    showCount(-1);
    setWindowVisible(false);
    emit visibilityRequested(false);
}

QStringList ServerEventFrame::filterTexts(EventChoice which) const
{
    const EventFilter &f = events().filter();
    switch (which) {
    case EventChoice::Station: return f.station;
    case EventChoice::VoltageClass: return f.voltageClass;
    case EventChoice::Bay: return f.bay;
    case EventChoice::Type: return f.type;
    case EventChoice::Unit: return f.unit;
    case EventChoice::Alarm: break;
    }
    return {};
}

void ServerEventFrame::filterChanged(EventChoice which, int entry)
{
    EventFilter f = events().filter();
    ChoiceList &c = choice(which);
    c.selected = entry;
    if (which == EventChoice::Alarm) {
        // Entries 0, 1 and 2 map to -1, 0 and 1; anything else to -1.
        f.alarm = entry >= 0 && entry <= 2 ? entry - 1 : -1;
    } else {
        QStringList *list = which == EventChoice::Station        ? &f.station
                            : which == EventChoice::VoltageClass ? &f.voltageClass
                            : which == EventChoice::Bay          ? &f.bay
                            : which == EventChoice::Type         ? &f.type
                                                                 : &f.unit;
        // The last entry of a text choice asks for a multiple selection. The filter stays as it
        // was until setMultipleSelection arrives, although selected already points at that entry.
        if (entry == c.count() - 1 && entry > 0) {
            emit multipleSelectionRequested(which);
            return;
        }
        // Entry 0 or an out-of-range entry turns this field off; any other entry filters on that
        // single text.
        if (entry <= 0 || entry >= c.count())
            list->clear();
        else
            *list = QStringList{c.texts[entry]};
    }
    m_model.setFilter(f);
    rebuildRows();
}

// Replaces one field with the chosen texts, where an empty list turns the field off; Alarm changes
// nothing.
void ServerEventFrame::setMultipleSelection(EventChoice which, const QStringList &texts)
{
    EventFilter f = events().filter();
    switch (which) {
    case EventChoice::Station: f.station = texts; break;
    case EventChoice::VoltageClass: f.voltageClass = texts; break;
    case EventChoice::Bay: f.bay = texts; break;
    case EventChoice::Type: f.type = texts; break;
    case EventChoice::Unit: f.unit = texts; break;
    case EventChoice::Alarm: return;
    }
    m_model.setFilter(f);
    rebuildRows();
}

void ServerEventFrame::applyFilter()
{
    EventFilter f = events().filter();
    EventFilter cleared;
    // Sets the cleared filter only when something is set, avoiding an O(n) recompute when the
    // filter is already clear.
    if (!(f == cleared) || events().filterActive())
        m_model.setFilter(cleared);
}

void ServerEventFrame::rebuildRows()
{
    showCount(events().rowCount());
    emit captionChanged();
}

void ServerEventFrame::showCount(int n)
{
    // A negative n shows the total record count instead of a row count.
    countLabel = QString::number(n < 0 ? events().count() : n);
    emit captionChanged();
}

void ServerEventFrame::toggleSort()
{
    m_model.toggleOrder();
    rebuildRows();
}

bool ServerEventFrame::acknowledgeRow(int row)
{
    // Missing or already acknowledged rows return false. Otherwise only the request is sent, and
    // the list is not changed here.
    const Event *e = events().recordAtRow(row);
    if (!e || e->acknowledged())
        return false;
    sendPackage(EventRequests::acknowledge(e->eventId));
    return true;
}

int ServerEventFrame::acknowledgeSelected(int selectedRow)
{
    if (selectedRow < 0 || selectedRow >= events().count())
        return selectedRow;
    acknowledgeRow(selectedRow);
    // Returns the row to select next: the following row when there is one, otherwise the same row.
    return selectedRow + 1 < events().rowCount() ? selectedRow + 1 : selectedRow;
}

int ServerEventFrame::acknowledgeByPriority(int entry, bool exact)
{
    if (entry < 0 || entry > 3)
        return 0;
    // Entry e matches priorities from e + 2 upward, or exactly e + 2 when exact; entry 3 takes
    // every priority from 1, and priority 0 matches in each case. Example: entry 1, not exact,
    // matches 0 and everything from 3 up.
    const int from = entry + 2;
    std::vector<qint32> ids;
    const std::vector<Event *> all = events().order().toVector();
    // Walking from the end sends the requests last row first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const Event *e = *it;
        if (e->acknowledged())
            continue;
        const int p = e->priority;
        const bool match = p == 0 || (entry == 3 ? p >= 1 : exact ? p == from : p >= from);
        if (match)
            ids.push_back(e->eventId);
    }
    for (qint32 id : ids)
        sendPackage(EventRequests::acknowledge(id));
    return int(ids.size());
}

void ServerEventFrame::subscribe(int priority, int groupIndex, bool exact)
{
    sendPackage(EventRequests::subscribe(groupIdAt(groupIndex), priority, exact));
    emit subscribed();
}

void ServerEventFrame::showCurrent(bool visible)
{
    bool justSubscribed = false;
    if (groupChoice.count() > 0)
        groupChoice.selected = defaultGroupIndex();
    // On first showing the station, group and priority choices are filled and a priority-4
    // subscription goes to the default group.
    if (needsInit) {
        fillStationChoice();
        fillGroupChoice();
        fillPriorityChoice();
        subscribe(4, defaultGroupIndex(), false);
        needsInit = false;
        justSubscribed = true;
        emit choicesChanged();
    }
    setWindowVisible(visible);
    // Hiding resets each choice to its first entry and the priority to its last, clears the filter
    // and resubscribes with those defaults unless that just happened.
    if (!visible) {
        m_station.selected = 0;
        for (ChoiceList *c : {&m_voltageClass, &m_bay, &m_type, &m_unit, &m_alarm})
            c->selected = 0;
        exactPriority = false;
        priorityChoice.selected = priorityChoice.count() - 1;
        applyFilter();
        rebuildRows();
        if (!justSubscribed)
            subscribe(4, defaultGroupIndex(), false);
        emit choicesChanged();
        emit visibilityRequested(false);
        return;
    }
    emit visibilityRequested(true);
    // Showing stops the alarm when no priority-one record is counted.
    if (priorityOneCount == 0)
        m_ctx.audio.stopAlarm();
}

void ServerEventFrame::windowClosedByOperator()
{
    setWindowVisible(false);
    // The reset through showCurrent(false), with its resubscription, happens only when a setting
    // differs from the defaults.
    const bool defaults = groupChoice.selected == defaultGroupIndex()
                          && priorityChoice.selected == priorityChoice.count() - 1 && !events().filterActive()
                          && !exactPriority;
    if (!defaults)
        showCurrent(false);
}

void ServerEventFrame::serverFilterChanged()
{
    // Priority is the selected index plus one, so index 3 subscribes at 4.
    subscribe(priorityChoice.selected + 1, groupChoice.selected, exactPriority);
}

void ServerEventFrame::writeExport(ExportWriter &out, ExportForm form) const
{
    out.writeLine(eventHeaderLine(form, m_ctx.timeFormats, m_ctx.texts));
    const LinkedListEvent &list = events();
    const int rows = list.rowCount();
    // In list order, the passing records only: row by row costs O(log n) each.
    if (!list.filterActive()) {
        // Without a filter, one in-order walk writes every record.
        list.order().forEach([&](Event *e) { out.writeLine(eventLine(*e, form, m_ctx.timeFormats)); });
        return;
    }
    // With a filter, each row is fetched by passing rank.
    for (int r = 0; r < rows; ++r)
        out.writeLine(eventLine(*list.recordAtRow(r), form, m_ctx.timeFormats));
}

void ServerEventFrame::applyLanguage()
{
    // Mode 'N' keeps its caption, which carries the object name.
    if (m_mode != 'N')
        baseCaption = text(m_mode == 'E' ? 59 : 58);
    // Only the first and last entries of text choices are translated; the middle entries come from
    // the records and tables.
    for (ChoiceList *c : {&m_station, &m_voltageClass, &m_bay, &m_type, &m_unit}) {
        if (c->count() >= 2) {
            c->texts.first() = text(kAll);
            c->texts.last() = text(kMultiple);
        }
    }
    m_alarm.texts = QStringList{text(kAll), text(5), text(6)};
    emit choicesChanged();
    rebuildRows();
}

void ServerEventFrame::setWindowVisible(bool visible) { m_visible = visible; }

// ---------------------------------------------------------------------------

ServerHistoryFrame::ServerHistoryFrame(ClientContext &ctx, char mode, QObject *parent)
    : ServerEventFrame(ctx, mode, parent)
{
}

void ServerHistoryFrame::requestHistory(int priority, int groupIndex, bool direct, bool exact)
{
    // Clearing right after the request leaves an empty list for the answer.
    sendPackage(EventRequests::history(groupIdAt(groupIndex), priority, rangeStart, rangeEnd, exact, direct));
    clear();
}

void ServerHistoryFrame::sendButtonClick()
{
    // Mode 'N' frames are object frames and ask for the object's history instead.
    if (m_mode == 'N') {
        static_cast<ServerObjectFrame *>(this)->requestObjectHistory();
        return;
    }
    requestHistory(priorityChoice.selected + 1, groupChoice.selected, directHistory, exactPriority);
}

void ServerHistoryFrame::showHistory(bool visible)
{
    // On first showing, or while the window is hidden, the filter is dropped, sending is disabled,
    // the choices are reset, and the server time is requested. The range is then set in
    // serverTimeReceived.
    if (needsInit || !windowVisible()) {
        EventFilter none;
        m_model.setFilter(none);
        sendEnabled = false;
        emit sendEnabledChanged(false);
        m_ctx.serverTime.request(m_mode == 'N' ? ServerTimeUnit::ObjectHistory : ServerTimeUnit::History);
        resetChoices();
        fillStationChoice();
        fillGroupChoice();
        exactPriority = false;
        fillPriorityChoice();
        groupChoice.selected = defaultGroupIndex();
        needsInit = false;
        emit choicesChanged();
    }
    setWindowVisible(visible);
    emit visibilityRequested(visible);
}

void ServerHistoryFrame::serverTimeReceived(const vantatime &serverTime)
{
    // The range ends at hourStart(1) of the server time and starts at midnight of the server's
    // day.
    rangeEnd = precise(serverTime.hourStart(1));
    vantatime start = dayStart(serverTime);
    // For object frames, objectRange 1 or 2 moves the start further back and 0 keeps midnight; the
    // object history is then requested instead of the ordinary one.
    if (m_mode == 'N') {
        auto *object = static_cast<ServerObjectFrame *>(this);
        if (object->objectRange == 1)
            start = precise(start.added(0, 0, 0, -1, 0, 0));
        else if (object->objectRange == 2)
            start = precise(start.added(0, 0, -1, 0, 0, 0));
        rangeStart = start;
        emit rangeChanged();
        setWindowVisible(true);
        emit visibilityRequested(true);
        object->requestObjectHistory();
        return;
    }
    rangeStart = start;
    emit rangeChanged();
    setWindowVisible(true);
    emit visibilityRequested(true);
    requestHistory(priorityChoice.count() + 1, groupChoice.selected, directHistory, exactPriority);
}

QString ServerHistoryFrame::bufferButtonText() const
{
    if (!events().paused)
        return text(156);
    // While paused, the held count is shown in brackets after the label.
    return text(156) + QLatin1Char('(') + QString::number(events().heldCount()) + QLatin1Char(')');
}

void ServerHistoryFrame::togglePause()
{
    LinkedListEvent &list = events();
    // The first call only pauses. The second unpauses, appends the held records, extends the
    // choices with those added and ends the batch.
    if (!list.paused) {
        list.paused = true;
        emit bufferTextChanged();
        return;
    }
    list.paused = false;
    const std::vector<Event *> added = m_model.releasePauseHold();
    for (const Event *e : added)
        extendChoices(*e);
    // Null when every held record was a duplicate or none were held.
    lastAppended = added.empty() ? nullptr : added.back();
    appendedCount = int(added.size());
    endOfBatch();
    emit bufferTextChanged();
}

void ServerHistoryFrame::endOfBatch()
{
    // Re-enables sending. The count is left alone while the list is sorting or paused.
    sendEnabled = true;
    emit sendEnabledChanged(true);
    if (!events().sorting && !events().paused)
        showCount(events().rowCount());
    appendedCount = 0;
}

void ServerHistoryFrame::startConfirmed(const vantatime &start)
{
    rangeStart = precise(start);
    // With rangeKind 0 (day button) the end is set one day after the start, and with 3 (week
    // button) seven days after. A free range moves the end only when it lies before the start.
    if (rangeKind == 0)
        rangeEnd = precise(rangeStart.added(0, 0, 0, 0, 1, 0));
    else if (rangeKind == 3)
        rangeEnd = precise(rangeStart.added(0, 0, 0, 0, 7, 0));
    else if (rangeEnd.isEarlier(rangeStart, false))
        rangeEnd = precise(rangeStart.added(0, 0, 0, 0, 1, 0));
    emit rangeChanged();
}

void ServerHistoryFrame::endConfirmed(const vantatime &end)
{
    rangeEnd = precise(end);
    // Mirror of startConfirmed: the start follows the end, and in a free range it moves only when
    // it is not before the end.
    if (rangeKind == 0)
        rangeStart = precise(rangeEnd.added(0, 0, 0, 0, -1, 0));
    else if (rangeKind == 3)
        rangeStart = precise(rangeEnd.added(0, 0, 0, 0, -7, 0));
    else if (!rangeStart.isEarlier(rangeEnd, false))
        rangeStart = precise(rangeEnd.added(0, 0, 0, 0, -1, 0));
    emit rangeChanged();
}

void ServerHistoryFrame::startLeft(const vantatime &start)
{
    rangeStart = precise(start);
    // The end is set 24 - hour hours after the start; for example, a 09:00 start gets an end 15
    // hours later.
    rangeEnd = precise(rangeStart.added(24 - rangeStart.hour, 0, 0, 0, 0, 0));
    emit rangeChanged();
}

void ServerHistoryFrame::setRangeButtons(bool dayDown, bool weekDown)
{
    // Day takes precedence over week; neither gives -1, a free range.
    rangeKind = dayDown ? 0 : weekDown ? 3 : -1;
}

// ---------------------------------------------------------------------------

ServerObjectFrame::ServerObjectFrame(ClientContext &ctx, QObject *parent) : ServerHistoryFrame(ctx, 'N', parent) {}

void ServerObjectFrame::requestObjectHistory()
{
    // Sends the range and object identifier, then clears the list for the answer.
    sendPackage(EventRequests::objectHistory(rangeStart, rangeEnd, objectId));
    clear();
}

void ServerObjectFrame::showObjectHistory(qint32 id, const QString &name)
{
    objectId = id;
    // Marks the frame for re-initialisation, so showHistory resets the choices and requests the
    // server time; the range starts from objectRange 0.
    needsInit = true;
    objectRange = 0;
    objectName = name;
    baseCaption = text(58) + QStringLiteral(": ") + name;
    showCount(-1);
    showHistory(true);
}

void ServerObjectFrame::setObjectRange(int range)
{
    // Forces the initialisation again; its server-time answer rebuilds the range with the new
    // objectRange and requests the object history.
    needsInit = true;
    objectRange = range;
    showHistory(true);
}
