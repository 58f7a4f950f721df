/*
 * Implements the local event filter and two event lists. A LinkedListEvent owns a record once it
 * is linked. Each incoming record gets a sequence number and either waits in a hold list while the
 * list is sorting or paused, or is placed by position, identifier or time through EventOrder and
 * indexed by identifier in m_byId; takeId hands ownership back and clearAll frees the records.
 * QuickEventList keeps at most Capacity copies in a deque, newest at the front when pushed.
 */
#include "events/LinkedListEvent.h"

#include <algorithm>

namespace {

// The comparison is over the whole string and ignores case, so a partial text does not match.
bool contains(const QStringList &list, const QString &text)
{
    for (const QString &s : list)
        if (s.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// A non-empty list must contain the record's text, and an empty list accepts everything. Example:
// station {"A"} lets a record from "a" pass; alarm 1 rejects a record whose alarm is 0.
bool EventFilter::passes(const Event &e) const
{
    if (!station.isEmpty() && !contains(station, e.station))
        return false;
    if (!voltageClass.isEmpty() && !contains(voltageClass, e.voltageClass))
        return false;
    if (!bay.isEmpty() && !contains(bay, e.bay))
        return false;
    if (!type.isEmpty() && !contains(type, e.kindText))
        return false;
    if (!unit.isEmpty() && !contains(unit, e.unit))
        return false;
    return alarm == -1 || alarm == e.alarm;
}

// Frees the records in the visible order; the held ones go with their EventPtr vectors.
LinkedListEvent::~LinkedListEvent()
{
    clearAll();
}

int LinkedListEvent::indexOfId(qint32 eventId) const
{
    const Event *e = findId(eventId);
    return e ? m_order.positionOf(e) : -1;
}

// Every record gets the next sequence number, held or not. Sorting is checked first, so during a
// sort even a paused list parks records in the sort hold, which toggleOrder puts on top.
bool LinkedListEvent::holdIfBusy(EventPtr &event)
{
    event->sequence = nextSequence++;
    if (sorting) {
        m_sortHold.push_back(std::move(event));
        return true;
    }
    if (paused) {
        m_pauseHold.push_back(std::move(event));
        return true;
    }
    return false;
}

// A known identifier frees the record and returns Duplicate. Otherwise ownership passes to the
// tree. The passes flag is set against the current filter before insertion so the pass counts come
// out right. The position is returned as given.
int LinkedListEvent::link(EventPtr event, int position)
{
    if (m_byId.contains(event->eventId))
        return Duplicate;   // freed with the pointer
    Event *e = event.release();
    e->passes = !m_filterActive || m_filter.passes(*e);
    m_order.insertAt(position, e);
    m_byId.insert(e->eventId, e);
    return position;
}

int LinkedListEvent::append(EventPtr event)
{
    if (holdIfBusy(event))
        return Held;
    return link(std::move(event), count());
}

int LinkedListEvent::idSlot(const Event &event) const
{
    // Before the first record with a smaller identifier: equal identifiers go after.
    const qint32 id = event.eventId;
    // slotWhere needs false before true. In descending identifier order, r.eventId < id is false
    // for higher and equal identifiers; for example, identifiers 9, 7, 5 and a new 7 give slot 2.
    return m_order.slotWhere([id](const Event &r) { return r.eventId < id; });
}

int LinkedListEvent::timeSlot(const Event &event) const
{
    // Newest first; a record goes before the first record that is strictly earlier,
    // so records of equal time keep their arrival order.
    const vantatime &t = event.eventTime;
    return m_order.slotWhere([&t](const Event &r) { return r.eventTime.isEarlier(t, false); });
}

int LinkedListEvent::insertById(EventPtr event)
{
    if (holdIfBusy(event))
        return Held;
    // The slot is computed before the move, since event is empty afterwards.
    const int slot = idSlot(*event);
    return link(std::move(event), slot);
}

int LinkedListEvent::insertByTime(EventPtr event)
{
    if (holdIfBusy(event))
        return Held;
    const int slot = timeSlot(*event);
    return link(std::move(event), slot);
}

// An absent identifier returns null without touching the tree; otherwise ownership returns to the
// caller.
EventPtr LinkedListEvent::takeId(qint32 eventId)
{
    Event *e = m_byId.take(eventId);
    if (!e)
        return nullptr;
    m_order.erase(e);
    return EventPtr(e);
}

void LinkedListEvent::toggleOrder()
{
    // Calls made while a sort runs and lists of fewer than two records return at once.
    if (sorting || count() < 2)
        return;
    sorting = true;
    std::vector<Event *> all = m_order.takeAll();
    // timeOrder still names the current order, so the sort uses the other key: identifier
    // descending after time order, newest first otherwise. stable_sort keeps ties in their current
    // order.
    if (timeOrder) {
        std::stable_sort(all.begin(), all.end(), [](const Event *a, const Event *b) { return a->eventId > b->eventId; });
    } else {
        std::stable_sort(all.begin(), all.end(), [](const Event *a, const Event *b) {
            return b->eventTime.isEarlier(a->eventTime, false);
        });
    }
    m_order.assign(all);
    timeOrder = !timeOrder;
    // Arrivals during the sort go on top, the last one first.
    std::vector<EventPtr> held;
    held.swap(m_sortHold);
    // Each held record goes to position 0, so the last arrival ends up first; link still drops
    // duplicates.
    for (EventPtr &e : held)
        link(std::move(e), 0);
    sorting = false;
}

// Resets the index and the sequence counter; the hold lists are kept.
void LinkedListEvent::clearAll()
{
    for (Event *e : m_order.takeAll())
        delete e;
    m_byId.clear();
    nextSequence = 0;
}

std::vector<Event *> LinkedListEvent::releasePauseHold()
{
    std::vector<Event *> added;
    std::vector<EventPtr> held;
    held.swap(m_pauseHold);
    for (EventPtr &e : held) {
        // The raw pointer is taken before link consumes the EventPtr. It is reported only when
        // link returned a position, because a duplicate has already been freed.
        Event *raw = e.get();
        if (link(std::move(e), count()) >= 0)
            added.push_back(raw);
    }
    return added;
}

// Recomputes every record's flag and pass counts in O(n). Without an active filter all records
// pass, so passingCount equals size.
void LinkedListEvent::setFilter(const EventFilter &filter)
{
    m_filter = filter;
    m_filterActive = filter.active();
    if (m_filterActive)
        m_order.recomputePasses([this](const Event &e) { return m_filter.passes(e); });
    else
        m_order.recomputePasses([](const Event &) { return true; });
}

// Null or unlinked records have no row. Without a filter the row is the position; with one it is
// the number of passing records before the record.
int LinkedListEvent::rowOf(const Event *event) const
{
    if (!event || !event->linked)
        return -1;
    if (!m_filterActive)
        return m_order.positionOf(event);
    return event->passes ? m_order.passingBeforeRecord(event) : -1;
}

void QuickEventList::push(const Event &event)
{
    // Copies to the front, then frees from the back until at most Capacity copies remain.
    m_events.push_front(std::make_unique<Event>(event));
    while (count() > Capacity)
        m_events.pop_back();
}

void QuickEventList::append(const Event &event)
{
    // A full list drops the copy.
    if (count() < Capacity)
        m_events.push_back(std::make_unique<Event>(event));
}

int QuickEventList::indexOfId(qint32 eventId) const
{
    for (int i = 0; i < count(); ++i)
        if (m_events[size_t(i)]->eventId == eventId)
            return i;
    return -1;
}

bool QuickEventList::removeId(qint32 eventId)
{
    const int i = indexOfId(eventId);
    if (i < 0)
        return false;
    m_events.erase(m_events.begin() + i);
    return true;
}

// Copies the first min(Capacity, count) records in visible order, ignoring the local filter.
void QuickEventList::rebuildFrom(const LinkedListEvent &list)
{
    m_events.clear();
    const int n = std::min(Capacity, list.count());
    for (int i = 0; i < n; ++i)
        m_events.push_back(std::make_unique<Event>(*list.eventAt(i)));
}
