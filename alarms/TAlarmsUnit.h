#pragma once

#include "signals/TIdUnit.h"
#include "signals/vantatime.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// Links of an alarm inside the list's order (the list's bookkeeping).
struct AlarmNode
{
    AlarmNode *left = nullptr;
    AlarmNode *right = nullptr;
    AlarmNode *parent = nullptr;
    quint32 weight = 0;   // heap priority of the balanced order
    qint32 count = 0;     // alarms in this subtree
};

// One alarm: a signal that is (or recently was) outside its normal state.
struct TAlarm : AlarmNode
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
    bool m_counted = false;    // its share of activeCount
};

// The alarm list's order: a balanced tree (treap) over the alarms with positions as
// implicit keys, so that the alarm at a position, an alarm's position, and inserting
// or removing at any position cost O(log n). Owns nothing.
class AlarmOrder
{
public:
    int size() const { return count(m_root); }
    TAlarm *at(int position) const;
    int positionOf(const TAlarm *alarm) const;
    // Number of alarms that go before `alarm` (where it is inserted).
    int slotFor(const TAlarm &alarm) const;
    void insertAt(int position, TAlarm *alarm);
    void erase(TAlarm *alarm);
    void clear() { m_root = nullptr; }
    // In order.
    template<class F> void forEach(F &&f) const
    {
        std::vector<AlarmNode *> stack;
        AlarmNode *n = m_root;
        while (n || !stack.empty()) {
            while (n) {
                stack.push_back(n);
                n = n->left;
            }
            n = stack.back();
            stack.pop_back();
            f(static_cast<TAlarm *>(n));
            n = n->right;
        }
    }

private:
    static int count(const AlarmNode *n) { return n ? n->count : 0; }
    static void update(AlarmNode *n);
    static AlarmNode *merge(AlarmNode *a, AlarmNode *b);
    static void split(AlarmNode *t, int k, AlarmNode *&left, AlarmNode *&right);

    AlarmNode *m_root = nullptr;
    quint32 m_seed = 0x9E3779B9u;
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
