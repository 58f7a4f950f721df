#pragma once

#include "events/Event.h"

#include <functional>
#include <vector>

// The visible order of an event list: a balanced tree (treap) over the records, with
// positions as implicit keys. Every record knows how many records and how many records
// passing the list's local filter lie below it, so the list reaches the record at a
// position, the n-th passing record, and a record's position or row in O(log n), and
// inserts and removes at any position in O(log n). The records are linked into the
// tree through their EventListNode; the tree owns none of them.
class EventOrder
{
public:
    EventOrder() = default;
    EventOrder(const EventOrder &) = delete;
    EventOrder &operator=(const EventOrder &) = delete;

    int size() const { return count(m_root); }
    int passingCount() const { return passCount(m_root); }
    bool isEmpty() const { return m_root == nullptr; }

    Event *at(int position) const;
    // The record that is the n-th (from 0) passing the filter, or null.
    Event *passingAt(int n) const;
    // Position of a linked record.
    int positionOf(const Event *event) const;
    // Passing records before a position.
    int passingBefore(int position) const;
    // Passing records before a linked record (its row when the filter is active).
    int passingBeforeRecord(const Event *event) const;

    // The first position whose record `goesBefore` says the new record precedes; the
    // records must be ordered so that the answer is false up to some position and true
    // after it (the end when it is never true).
    int slotWhere(const std::function<bool(const Event &)> &goesBefore) const;

    void insertAt(int position, Event *event);
    // Unlinks the record (the caller owns it).
    void erase(Event *event);
    // Sets whether a linked record passes the filter.
    void setPasses(Event *event, bool passes);
    // Re-evaluates every record (a changed filter). O(n).
    void recomputePasses(const std::function<bool(const Event &)> &passes);

    // Every record in order.
    void forEach(const std::function<void(Event *)> &visit) const;
    std::vector<Event *> toVector() const;
    // Replaces the order by these records (each unlinked), in this order. O(n).
    void assign(const std::vector<Event *> &records);
    // Unlinks everything (the records stay with their owner).
    std::vector<Event *> takeAll();

private:
    using Node = EventListNode;
    static int count(const Node *n) { return n ? n->count : 0; }
    static int passCount(const Node *n) { return n ? n->passCount : 0; }
    static void update(Node *n);
    static Node *merge(Node *a, Node *b);
    // Left part gets the first k records.
    static void split(Node *t, int k, Node *&left, Node *&right);
    quint32 nextWeight();

    Node *m_root = nullptr;
    quint32 m_seed = 0x9E3779B9u;
};
