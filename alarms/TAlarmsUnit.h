#pragma once

#include "signals/TIdUnit.h"
#include "signals/vantatime.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// One alarm: a signal that is (or recently was) outside its normal state.
struct TAlarm
{
    // Registration state of the signal's value updates.
    enum Kind { Unregistered = -2, Registered = -1, Analog = 0, Digital = 1 };
    // Status bits of analog signals: still outside the normal range.
    static constexpr qint32 OutsideRange = 0x004 | 0x008;

    qint32 signalKey = -1;     // the signal's number; the key of the alarm
    qint32 signalKind = Unregistered;
    qint32 stateFlags = -1;    // the signal's status word as last received
    bool ended = false;        // the server reported the disappearance
    bool active = false;       // digital: the state differs from the normal state
    QString station;
    QString valueText;
    QString name;
    QString bay;
    QString voltageClass;
    QString unit;
    QString kindText;          // "AI" or "DI"
    vantatime startTime;
    vantatime endTime;         // empty while the alarm has not disappeared
    qint32 priority = 0;       // 1..4; 0 until known

    // Counted by activeCount: a digital alarm that is active, any other alarm with a
    // limit bit (a signal that has not reported yet has all bits set).
    bool countsActive() const
    {
        return signalKind == Digital ? active : (stateFlags & OutsideRange) != 0;
    }
    // Back to normal: may be deleted.
    bool isNormal() const
    {
        return (signalKind == Analog && (stateFlags & OutsideRange) == 0) || (signalKind == Digital && !active);
    }
    // Order of the list: newest start time first, empty start times last.
    bool goesBefore(const TAlarm &other) const
    {
        if (startTime.empty)
            return false;
        return other.startTime.empty || other.startTime.asDateTime() < startTime.asDateTime();
    }

private:
    friend class TAlarmClass;
    friend class AlarmOrder;
    bool m_counted = false;    // its share of activeCount
    void *m_run = nullptr;     // its run in the list's order; null while not linked
    // Where in its run it was last seen: checked first when its place is looked for
    // (a run that takes no new alarms keeps it right), corrected when it was wrong.
    mutable int m_slot = -1;
};

// The alarm list's order: the alarms in runs (blocks) of at most BlockSize, each run
// a small array of sort key and alarm, with a Fenwick tree over the run lengths. The
// alarm at a position, an alarm's position, the place of a new alarm, inserting and
// removing cost O(log n) plus a walk over one run of contiguous memory; an alarm knows
// its run. The runs hold the sort key, so finding a place touches no alarm: a change
// costs about as much with 100 000 alarms as with 1 000. Owns nothing.
class AlarmOrder
{
public:
    AlarmOrder() = default;
    AlarmOrder(const AlarmOrder &) = delete;
    AlarmOrder &operator=(const AlarmOrder &) = delete;
    ~AlarmOrder();

    int size() const { return m_size; }
    TAlarm *at(int position) const;
    int positionOf(const TAlarm *alarm) const;
    // Number of alarms that go before `alarm` (where it is inserted).
    int slotFor(const TAlarm &alarm) const;
    void insertAt(int position, TAlarm *alarm);
    void erase(TAlarm *alarm);
    void clear();
    // In order.
    template<class F> void forEach(F &&f) const
    {
        for (const Run *run : m_runs)
            for (const Entry &e : run->entries)
                f(e.alarm);
    }

    static constexpr int BlockSize = 256;

private:
    struct Entry
    {
        double key;     // newer first: larger keys go before smaller ones
        TAlarm *alarm;
    };
    struct Run
    {
        std::vector<Entry> entries;
        int index = 0;  // its place in m_runs
    };
    // The start time as the order compares it: empty times last.
    static double keyOf(const TAlarm &alarm);
    // Alarms in the runs before run `r`.
    int before(int r) const;
    void add(int r, int delta);
    // The run holding `position` (the last run for the end) and the offset in it.
    int runAt(int position, int &offset) const;
    int indexIn(const Run *run, const TAlarm *alarm) const;
    // After runs were inserted or removed: run indices, run ends and the tree.
    void renumber();
    void splitRun(int r);
    void dropOrMergeRun(int r);

    std::vector<Run *> m_runs;
    std::vector<double> m_lastKey;   // per run, the key of its last entry
    std::vector<int> m_tree;         // Fenwick tree over the run lengths (1-based)
    int m_size = 0;
};

// The alarm list: owns the alarms, keeps them in order (newest start first) and finds
// them by signal number through an index. The number of alarms that count as active is
// kept up to date through recount(), so the counts never walk the list.
class TAlarmClass
{
public:
    TAlarmClass() = default;
    ~TAlarmClass();
    TAlarmClass(const TAlarmClass &) = delete;
    TAlarmClass &operator=(const TAlarmClass &) = delete;

    int count() const { return m_order.size(); }
    int activeCount() const { return m_active; }
    TAlarm *at(int position) const { return m_order.at(position); }
    int positionOf(const TAlarm *alarm) const { return m_order.positionOf(alarm); }
    TAlarm *find(qint32 signalKey) const { return m_byKey.value(signalKey, nullptr); }

    // Where an alarm goes in the order (the alarms that go before it).
    int slotFor(const TAlarm &alarm) const { return m_order.slotFor(alarm); }
    // Links a new alarm (no other with its key) at its place; returns the position.
    int insert(std::unique_ptr<TAlarm> alarm);
    // The same at a position found by slotFor.
    void insertAt(int position, std::unique_ptr<TAlarm> alarm);
    // Moving an alarm whose start time changed: out of the order (still owned and
    // found by key), then back at slotFor's position.
    void unlink(TAlarm *alarm) { m_order.erase(alarm); }
    void relink(TAlarm *alarm, int position) { m_order.insertAt(position, alarm); }
    // Unlinks the alarm and hands it to the caller.
    std::unique_ptr<TAlarm> take(TAlarm *alarm);
    void clear();
    // The alarm's fields that decide countsActive() may have changed.
    void recount(TAlarm &alarm);

    template<class F> void forEach(F &&f) const { m_order.forEach(std::forward<F>(f)); }

private:
    AlarmOrder m_order;
    QHash<qint32, TAlarm *> m_byKey;   // owning: every linked alarm, by its key
    int m_active = 0;
};
