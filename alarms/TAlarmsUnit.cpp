#include "alarms/TAlarmsUnit.h"

// ---- Order ------------------------------------------------------------------------

void AlarmOrder::update(AlarmNode *n)
{
    n->count = 1 + count(n->left) + count(n->right);
    if (n->left)
        n->left->parent = n;
    if (n->right)
        n->right->parent = n;
}

AlarmNode *AlarmOrder::merge(AlarmNode *a, AlarmNode *b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->weight > b->weight) {
        a->right = merge(a->right, b);
        update(a);
        return a;
    }
    b->left = merge(a, b->left);
    update(b);
    return b;
}

void AlarmOrder::split(AlarmNode *t, int k, AlarmNode *&left, AlarmNode *&right)
{
    if (!t) {
        left = right = nullptr;
        return;
    }
    if (count(t->left) >= k) {
        split(t->left, k, left, t->left);
        right = t;
    } else {
        split(t->right, k - count(t->left) - 1, t->right, right);
        left = t;
    }
    update(t);
}

TAlarm *AlarmOrder::at(int position) const
{
    if (position < 0 || position >= size())
        return nullptr;
    AlarmNode *n = m_root;
    for (;;) {
        const int l = count(n->left);
        if (position < l) {
            n = n->left;
        } else if (position == l) {
            return static_cast<TAlarm *>(n);
        } else {
            position -= l + 1;
            n = n->right;
        }
    }
}

int AlarmOrder::positionOf(const TAlarm *alarm) const
{
    if (!alarm || alarm->count == 0)
        return -1;
    const AlarmNode *n = alarm;
    int pos = count(n->left);
    while (n->parent) {
        if (n == n->parent->right)
            pos += count(n->parent->left) + 1;
        n = n->parent;
    }
    return n == m_root ? pos : -1;
}

int AlarmOrder::slotFor(const TAlarm &alarm) const
{
    int pos = 0;
    const AlarmNode *n = m_root;
    while (n) {
        if (static_cast<const TAlarm *>(n)->goesBefore(alarm)) {
            pos += count(n->left) + 1;
            n = n->right;
        } else {
            n = n->left;
        }
    }
    return pos;
}

void AlarmOrder::insertAt(int position, TAlarm *alarm)
{
    // xorshift: weights spread evenly, so the tree stays balanced whatever the order.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    alarm->weight = m_seed;
    alarm->left = alarm->right = alarm->parent = nullptr;
    alarm->count = 1;
    AlarmNode *l, *r;
    split(m_root, position, l, r);
    m_root = merge(merge(l, alarm), r);
    m_root->parent = nullptr;
}

void AlarmOrder::erase(TAlarm *alarm)
{
    const int pos = positionOf(alarm);
    if (pos < 0)
        return;
    AlarmNode *l, *mid, *r;
    split(m_root, pos, l, r);
    split(r, 1, mid, r);
    m_root = merge(l, r);
    if (m_root)
        m_root->parent = nullptr;
    alarm->left = alarm->right = alarm->parent = nullptr;
    alarm->count = 0;
}

// ---- List ---------------------------------------------------------------------------

TAlarmClass::~TAlarmClass()
{
    clear();
}

int TAlarmClass::insert(std::unique_ptr<TAlarm> alarm)
{
    const int pos = m_order.slotFor(*alarm);
    insertAt(pos, std::move(alarm));
    return pos;
}

void TAlarmClass::insertAt(int position, std::unique_ptr<TAlarm> alarm)
{
    TAlarm *a = alarm.release();
    m_byKey.insert(a->signalKey, a);
    m_order.insertAt(position, a);
    a->m_counted = false;
    recount(*a);
}

std::unique_ptr<TAlarm> TAlarmClass::take(TAlarm *alarm)
{
    if (!alarm || m_byKey.value(alarm->signalKey) != alarm)
        return nullptr;
    m_order.erase(alarm);
    m_byKey.remove(alarm->signalKey);
    if (alarm->m_counted)
        --m_active;
    alarm->m_counted = false;
    return std::unique_ptr<TAlarm>(alarm);
}

void TAlarmClass::clear()
{
    m_order.clear();
    for (TAlarm *a : std::as_const(m_byKey))
        delete a;
    m_byKey.clear();
    m_active = 0;
}

void TAlarmClass::recount(TAlarm &alarm)
{
    const bool now = alarm.countsActive();
    if (now != alarm.m_counted) {
        m_active += now ? 1 : -1;
        alarm.m_counted = now;
    }
}
