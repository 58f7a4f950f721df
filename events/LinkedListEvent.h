#pragma once

#include "events/Event.h"
#include "events/EventOrder.h"

#include <QHash>
#include <QStringList>

#include <deque>
#include <vector>

class ClientLog;

// The local filters of an event view: a record passes when, for every non-empty list,
// its text is one of the list's texts (whole text, case-insensitive) and the alarm
// filter is -1 or equal to the record's alarm flag.
struct EventFilter
{
    QStringList station, voltageClass, bay, type, unit;
    int alarm = -1;   // -1 all, 0 only non-alarm events, 1 only alarm events

    bool active() const
    {
        return !station.isEmpty() || !voltageClass.isEmpty() || !bay.isEmpty() || !type.isEmpty()
               || !unit.isEmpty() || alarm >= 0;
    }
    bool passes(const Event &event) const;
    void clear() { *this = EventFilter(); }
    bool operator==(const EventFilter &) const = default;
};

// An ordered list of events: current events, a history or the history of one object.
// Ordered by event time (newest first) or by identifier (highest first). While the
// list is re-sorted or paused new records wait in hold lists. Records are found by
// identifier through an index; positions, rows under the local filter and insertions
// cost O(log n).
//
// Identifiers are unique in the visible order: a record whose identifier is already
// shown is dropped (freed), whichever order the list is in, since the same event shown
// twice would leave a row that no acknowledgement clears.
class LinkedListEvent
{
public:
    explicit LinkedListEvent(bool timeOrder = true, ClientLog *log = nullptr) : timeOrder(timeOrder), m_log(log) {}
    ~LinkedListEvent();
    LinkedListEvent(const LinkedListEvent &) = delete;
    LinkedListEvent &operator=(const LinkedListEvent &) = delete;

    bool paused = false;
    bool sorting = false;
    bool timeOrder = true;
    qint32 nextSequence = 0;

    int count() const { return m_order.size(); }
    Event *eventAt(int index) const { return m_order.at(index); }
    // Position of the record with this identifier, -1 when absent.
    int indexOfId(qint32 eventId) const;
    Event *findId(qint32 eventId) const { return m_byId.value(eventId, nullptr); }

    // Where a new record goes. Each returns the position it took in the visible order,
    // -1 when it went to a hold list, -2 when it was a duplicate and was freed.
    static constexpr int Held = -1;
    static constexpr int Duplicate = -2;
    int append(EventPtr event);
    int insertById(EventPtr event);
    int insertByTime(EventPtr event);
    // insertByTime or insertById by the list's order.
    int insert(EventPtr event) { return timeOrder ? insertByTime(std::move(event)) : insertById(std::move(event)); }

    // The slot a record would take (no change).
    int timeSlot(const Event &event) const;
    int idSlot(const Event &event) const;

    // Takes the record with this identifier out of the visible order (null when absent).
    EventPtr takeId(qint32 eventId);

    // Re-sorts by the other key; arrivals during the sort end up on top.
    void toggleOrder();
    // Frees every visible record; the hold lists stay.
    void clearAll();

    int heldCount() const { return int(m_pauseHold.size()); }
    // Resuming after a pause: moves the held records to the end of the visible order in
    // arrival order; returns those that were added (duplicates are freed).
    std::vector<Event *> releasePauseHold();

    // Local filter: rows are the records that pass it (every record when inactive).
    const EventFilter &filter() const { return m_filter; }
    void setFilter(const EventFilter &filter);
    bool filterActive() const { return m_filterActive; }
    int rowCount() const { return m_filterActive ? m_order.passingCount() : m_order.size(); }
    Event *recordAtRow(int row) const { return m_filterActive ? m_order.passingAt(row) : m_order.at(row); }
    // The row of a visible record (-1 when it does not pass the filter).
    int rowOf(const Event *event) const;
    // The row a record would get at this position (passing records before it).
    int rowAtPosition(int position) const
    {
        return m_filterActive ? m_order.passingBefore(position) : position;
    }
    bool passes(const Event &event) const { return !m_filterActive || m_filter.passes(event); }

    const EventOrder &order() const { return m_order; }

private:
    int link(EventPtr event, int position);
    bool holdIfBusy(EventPtr &event);

    EventOrder m_order;
    QHash<qint32, Event *> m_byId;
    std::vector<EventPtr> m_sortHold;
    std::vector<EventPtr> m_pauseHold;
    EventFilter m_filter;
    bool m_filterActive = false;
    ClientLog *m_log;
};

// The ten newest current events shown on the main window: copies, newest first.
class QuickEventList
{
public:
    static constexpr int Capacity = 10;

    int count() const { return int(m_events.size()); }
    const Event *at(int index) const
    {
        return index >= 0 && index < count() ? m_events[size_t(index)].get() : nullptr;
    }
    // Inserts at position 0; the 11th record is freed.
    void push(const Event &event);
    // Appends a copy at the end (when there is room).
    void append(const Event &event);
    int indexOfId(qint32 eventId) const;
    bool removeId(qint32 eventId);
    void clearAll() { m_events.clear(); }
    // Copies of the first ten records of the list.
    void rebuildFrom(const LinkedListEvent &list);

private:
    std::deque<EventPtr> m_events;
};
