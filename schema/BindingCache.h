#pragma once

#include <QtGlobal>

class BindingEntry;

// A signal's own note of where its first two binding entries are, kept in the signal
// record so that a value update reaches its elements without the index lookup (one
// dependent memory access less per update). Valid only while it names the same signal
// number and the binding list's layout is unchanged: every bind and unbind anywhere
// gives the list a new layout number (numbers are unique across binding lists).
struct BindingCache
{
    quint64 layout = 0;        // 0: never filled
    int signalNumber = -1;
    int count = 0;             // the signal's entries (active or not)
    BindingEntry *first[2] = {nullptr, nullptr};
};
