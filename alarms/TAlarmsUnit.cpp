/*
 * Keeps the alarm list in order by start time, newest first, and owns the alarms by signal number.
 * AlarmOrder holds entries of sort key and alarm, owning none of them, in runs of at most
 * BlockSize. It keeps each run's last key for binary search and a Fenwick tree of run lengths for
 * converting positions; each alarm points back to its run and keeps a slot hint. TAlarmClass owns
 * the alarms through its key hash, links each into the order at slotFor's place and keeps the
 * active count by difference in recount. Runs split when they grow past BlockSize and merge or go
 * when short; each time renumber rebuilds the run indices, the last keys and the tree.
 */
#include "alarms/TAlarmsUnit.h"

#include <algorithm>
#include <limits>

// ---- Order ------------------------------------------------------------------------

AlarmOrder::~AlarmOrder()
{
    clear();
}

double AlarmOrder::keyOf(const TAlarm &alarm)
{
    // An empty start time becomes minus infinity, the smallest key, so it sorts after every real
    // time.
    return alarm.startTime.empty ? -std::numeric_limits<double>::infinity() : alarm.startTime.asDateTime();
}

int AlarmOrder::before(int r) const
{
    // Prefix sum of the first r run lengths: removing the lowest bit each step visits O(log runs)
    // nodes, e.g. r = 6 reads tree[6] (runs 4 and 5) and tree[4] (runs 0 to 3).
    int sum = 0;
    for (int i = r; i > 0; i -= i & -i)
        sum += m_tree[size_t(i)];
    return sum;
}

void AlarmOrder::add(int r, int delta)
{
    // Run r is tree node r + 1; adding the lowest bit walks up to every node whose range covers
    // it.
    for (int i = r + 1; i < int(m_tree.size()); i += i & -i)
        m_tree[size_t(i)] += delta;
}

int AlarmOrder::runAt(int position, int &offset) const
{
    const int runs = int(m_runs.size());
    // A position at or past the end maps to the end of the last run, where insertAt appends;
    // m_runs must not be empty here.
    if (position >= m_size) {
        offset = int(m_runs.back()->entries.size());
        return runs - 1;
    }
    // Fenwick descent: the number of runs that end at or before the position.
    int r = 0;
    int rest = position;
    int step = 1;
    while (step * 2 <= runs)
        step *= 2;
    // Since the test is <=, a position equal to a run's end belongs to the next run: with run
    // lengths 3 and 4, position 3 fails step 2 (tree[2] = 7 > 3), takes step 1 (tree[1] = 3), and
    // ends at run 1, offset 0.
    for (; step > 0; step /= 2) {
        if (r + step <= runs && m_tree[size_t(r + step)] <= rest) {
            r += step;
            rest -= m_tree[size_t(r)];
        }
    }
    offset = rest;
    return r;
}

int AlarmOrder::indexIn(const Run *run, const TAlarm *alarm) const
{
    const auto &entries = run->entries;
    // The slot hint is trusted only when that entry really holds this alarm.
    const int hint = alarm->m_slot;
    if (hint >= 0 && hint < int(entries.size()) && entries[size_t(hint)].alarm == alarm)
        return hint;
    // Its entry lies among those with its key, unless its start time was changed while
    // it was linked (then it is searched for).
    const double key = keyOf(*alarm);
    // Entries are sorted by descending key, so this finds the first entry whose key is not above
    // the alarm's.
    auto it = std::lower_bound(entries.begin(), entries.end(), key, [](const Entry &e, double k) { return e.key > k; });
    for (; it != entries.end() && it->key == key; ++it)
        if (it->alarm == alarm)
            return alarm->m_slot = int(it - entries.begin());
    // Fallback: a linear scan; -1 means the alarm is not in this run.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].alarm == alarm)
            return alarm->m_slot = int(i);
    return -1;
}

void AlarmOrder::renumber()
{
    // Rebuilt from scratch in one pass over the runs, so its cost is linear in the number of runs,
    // not in the number of alarms.
    m_tree.assign(m_runs.size() + 1, 0);
    m_lastKey.resize(m_runs.size());
    for (size_t r = 0; r < m_runs.size(); ++r) {
        m_runs[r]->index = int(r);
        m_lastKey[r] = m_runs[r]->entries.back().key;
        m_tree[r + 1] += int(m_runs[r]->entries.size());
        // ~x + 1 equals -x, so up is the parent node i + lowbit(i); each node passes its finished
        // sum up once. entries.back() above needs every run non-empty, which splitRun and
        // dropOrMergeRun keep true.
        const size_t up = (r + 1) + ((r + 1) & (~(r + 1) + 1));
        if (up < m_tree.size())
            m_tree[up] += m_tree[r + 1];
    }
}

TAlarm *AlarmOrder::at(int position) const
{
    // Out of range, including an empty list, gives null.
    if (position < 0 || position >= m_size)
        return nullptr;
    int offset = 0;
    const int r = runAt(position, offset);
    return m_runs[size_t(r)]->entries[size_t(offset)].alarm;
}

int AlarmOrder::positionOf(const TAlarm *alarm) const
{
    if (!alarm || !alarm->m_run)
        return -1;
    const Run *run = static_cast<const Run *>(alarm->m_run);
    // The run must still sit at its recorded index in m_runs; otherwise the alarm counts as not
    // linked.
    if (run->index < 0 || run->index >= int(m_runs.size()) || m_runs[size_t(run->index)] != run)
        return -1;
    const int i = indexIn(run, alarm);
    return i < 0 ? -1 : before(run->index) + i;
}

int AlarmOrder::slotFor(const TAlarm &alarm) const
{
    const double key = keyOf(alarm);
    // The first run that does not lie wholly before the alarm ...
    const auto lastKey = std::lower_bound(m_lastKey.begin(), m_lastKey.end(), key,
                                          [](double runEnd, double k) { return runEnd > k; });
    // No run ends at or below the key: the alarm goes after everything.
    if (lastKey == m_lastKey.end())
        return m_size;
    const int r = int(lastKey - m_lastKey.begin());
    // ... and within it, the entries that go before.
    const auto &entries = m_runs[size_t(r)]->entries;
    const auto inRun = std::lower_bound(entries.begin(), entries.end(), key,
                                        [](const Entry &e, double k) { return e.key > k; });
    // Example: keys 30, 20, 10 in one run and a new key 20 give position 1, so a new alarm goes
    // before existing ones with the same start time.
    return before(r) + int(inRun - entries.begin());
}

void AlarmOrder::insertAt(int position, TAlarm *alarm)
{
    // Out-of-range positions are clamped to the ends; the caller must pass slotFor's position, or
    // the descending order that slotFor searches is lost.
    position = qBound(0, position, m_size);
    const Entry entry{keyOf(*alarm), alarm};
    // The first alarm starts the first run, and renumber builds the index for it.
    if (m_runs.empty()) {
        auto *run = new Run;
        run->entries.reserve(BlockSize);
        run->entries.push_back(entry);
        m_runs.push_back(run);
        alarm->m_run = run;
        alarm->m_slot = 0;
        m_size = 1;
        renumber();
        return;
    }
    int offset = 0;
    const int r = runAt(position, offset);
    Run *run = m_runs[size_t(r)];
    // Only the new alarm's slot is set; later entries of the run keep old hints, which indexIn
    // detects and corrects.
    run->entries.insert(run->entries.begin() + offset, entry);
    alarm->m_run = run;
    alarm->m_slot = offset;
    ++m_size;
    add(r, 1);
    m_lastKey[size_t(r)] = run->entries.back().key;
    // A run of BlockSize + 1 (257) entries is split into 128 and 129.
    if (int(run->entries.size()) > BlockSize)
        splitRun(r);
}

void AlarmOrder::splitRun(int r)
{
    Run *run = m_runs[size_t(r)];
    auto *second = new Run;
    second->entries.reserve(BlockSize);
    // Only the moved second half needs new run pointers and slots; the first half keeps its own.
    const auto half = run->entries.begin() + qsizetype(run->entries.size() / 2);
    second->entries.assign(half, run->entries.end());
    run->entries.erase(half, run->entries.end());
    for (size_t i = 0; i < second->entries.size(); ++i) {
        second->entries[i].alarm->m_run = second;
        second->entries[i].alarm->m_slot = int(i);
    }
    m_runs.insert(m_runs.begin() + r + 1, second);
    renumber();
}

void AlarmOrder::erase(TAlarm *alarm)
{
    // positionOf both rejects an alarm that is not linked and refreshes its slot hint for indexIn
    // below.
    const int position = positionOf(alarm);
    if (position < 0)
        return;
    Run *run = static_cast<Run *>(alarm->m_run);
    const int r = run->index;
    run->entries.erase(run->entries.begin() + indexIn(run, alarm));
    alarm->m_run = nullptr;
    --m_size;
    add(r, -1);
    if (!run->entries.empty())
        m_lastKey[size_t(r)] = run->entries.back().key;
    dropOrMergeRun(r);
}

void AlarmOrder::dropOrMergeRun(int r)
{
    Run *run = m_runs[size_t(r)];
    const size_t n = run->entries.size();
    // Runs of at least BlockSize / 8 (32) entries are left alone.
    if (n >= size_t(BlockSize / 8))
        return;
    // A short run joins a neighbour that has room, so runs never dwindle to a few
    // alarms each; an empty run goes.
    Run *into = nullptr;
    // The next run is tried first, then the previous one, and only when both together fit in
    // BlockSize / 2 (128); otherwise a short non-empty run stays.
    if (n > 0 && r + 1 < int(m_runs.size()) && m_runs[size_t(r) + 1]->entries.size() + n <= size_t(BlockSize / 2))
        into = m_runs[size_t(r) + 1];
    else if (n > 0 && r > 0 && m_runs[size_t(r) - 1]->entries.size() + n <= size_t(BlockSize / 2))
        into = m_runs[size_t(r) - 1];
    if (n > 0 && !into)
        return;
    if (into) {
        for (const Entry &e : run->entries)
            e.alarm->m_run = into;
        // A following run takes the entries at its front, a preceding one at its back, so the
        // order holds.
        if (into->index > r)
            into->entries.insert(into->entries.begin(), run->entries.begin(), run->entries.end());
        else
            into->entries.insert(into->entries.end(), run->entries.begin(), run->entries.end());
    }
    // Every later run's index shifts down by one, hence renumber.
    m_runs.erase(m_runs.begin() + r);
    delete run;
    renumber();
}

void AlarmOrder::clear()
{
    // Back-pointers are cleared so positionOf reports these alarms as not linked; the alarms
    // themselves are not deleted.
    for (Run *run : m_runs) {
        for (const Entry &e : run->entries)
            e.alarm->m_run = nullptr;
        delete run;
    }
    m_runs.clear();
    m_lastKey.clear();
    m_tree.clear();
    m_size = 0;
}

// ---- List ---------------------------------------------------------------------------

TAlarmClass::~TAlarmClass()
{
    clear();
}

int TAlarmClass::insert(std::unique_ptr<TAlarm> alarm)
{
    // Finds the place before linking, so the returned position is where the alarm now sits.
    const int pos = m_order.slotFor(*alarm);
    insertAt(pos, std::move(alarm));
    return pos;
}

void TAlarmClass::insertAt(int position, std::unique_ptr<TAlarm> alarm)
{
    TAlarm *a = alarm.release();
    // QHash::insert replaces any value already stored under the key, so the key must not be in the
    // list yet.
    m_byKey.insert(a->signalKey, a);
    m_order.insertAt(position, a);
    // Reset so that recount adds this alarm's share once, if it counts as active.
    a->m_counted = false;
    recount(*a);
}

std::unique_ptr<TAlarm> TAlarmClass::take(TAlarm *alarm)
{
    // Only the very alarm indexed under its key is taken; any other pointer gives null and changes
    // nothing.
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
    // The order goes first: its clear reads every alarm to reset its run pointer, so the alarms
    // must still exist.
    m_order.clear();
    for (TAlarm *a : std::as_const(m_byKey))
        delete a;
    m_byKey.clear();
    m_active = 0;
}

void TAlarmClass::recount(TAlarm &alarm)
{
    // Applies only the difference from the alarm's last counted state, so calling it twice changes
    // nothing.
    const bool now = alarm.countsActive();
    if (now != alarm.m_counted) {
        m_active += now ? 1 : -1;
        alarm.m_counted = now;
    }
}
