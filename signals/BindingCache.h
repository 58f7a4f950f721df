#pragma once

#include "schema/FlashLevelsUnit.h"
#include "signals/Prefetch.h"

#include <QtGlobal>

#include <array>

// The binding entries of one signal, kept with the signal between value updates.
//
// The binding list's index by signal number answers every lookup, but a lookup walks a
// hash node and a vector that lie elsewhere in memory; for a stream of updates to
// scattered signals those dependent cache misses cost more than the update itself.
// The cache holds pointers to the signal's entries (in binding-list order) and stays
// valid while the binding list's generation and the signal's number are the ones it was
// built for: any entry added or removed anywhere rebuilds it on the next update. Entry
// flags (active, kind, codes) are always read from the entries themselves.
class BindingCache
{
public:
    static constexpr int Capacity = 4;

    // Calls f(BindingEntry &) for every entry of the signal number, in list order.
    template<class F> void forEachEntry(FlashLevels &levels, qint32 number, F &&f)
    {
        if (m_generation != levels.generation() || m_number != number)
            rebuild(levels, number);
        if (m_count < 0) {   // more entries than the cache holds
            levels.forEachEntry(number, f);
            return;
        }
        for (int i = 0; i < m_count; ++i)
            prefetchObject(m_entries[size_t(i)], sizeof(BindingEntry));
        for (int i = 0; i < m_count; ++i)
            f(*m_entries[size_t(i)]);
    }

    void invalidate() { m_generation = 0; }

private:
    void rebuild(FlashLevels &levels, qint32 number)
    {
        m_count = 0;
        levels.forEachEntry(number, [this](BindingEntry &e) {
            if (m_count >= 0 && m_count < Capacity)
                m_entries[size_t(m_count++)] = &e;
            else
                m_count = -1;
        });
        m_generation = levels.generation();
        m_number = number;
    }

    quint64 m_generation = 0;
    qint32 m_number = -1;
    int m_count = 0;
    std::array<BindingEntry *, Capacity> m_entries{};
};
