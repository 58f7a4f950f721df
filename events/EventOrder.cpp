/*
 * Keeps the records of an event list in a treap whose in-order sequence is the visible order. Each
 * node carries a random heap weight, its subtree size and the number of subtree records passing
 * the filter. Insertion works through split and merge, which call update to refresh both counts
 * and the children's parent links. erase joins a node's children and walks the parent links
 * upward. Lookups by position or by passing rank descend from the root on the counts, while the
 * position of a known record climbs parent links; assign builds a whole tree in one pass from an
 * ordered vector.
 */
#include "events/EventOrder.h"

// Each call advances m_seed by three shift-xor steps and returns the new state. The weights only
// shape the tree; positions never depend on them, so any weight sequence keeps the order correct.
quint32 EventOrder::nextWeight()
{
    // xorshift32: deterministic, cheap, good enough to balance the tree.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

// The children's counts must already be current. Parent links are set here because split and merge
// rehang subtrees without touching parent.
void EventOrder::update(Node *n)
{
    n->count = 1 + count(n->left) + count(n->right);
    n->passCount = (n->passes ? 1 : 0) + passCount(n->left) + passCount(n->right);
    if (n->left)
        n->left->parent = n;
    if (n->right)
        n->right->parent = n;
}

// Every record of a must precede every record of b. The root with the larger weight stays on top
// and the other tree is merged into its inner side, so the in-order result is a then b; for
// example, roots weighted 9 and 4 keep a on top with b merged into a's right subtree. The returned
// root's parent is left as it was, so callers reset it.
EventOrder::Node *EventOrder::merge(Node *a, Node *b)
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

// If the left subtree holds fewer than k records, the root and its left subtree go left and the
// right subtree is split for k - l - 1; otherwise the left subtree is split for k and the root
// goes right. Example: k = 3 with a left count of 2 sends the root left and splits its right
// subtree for 0.
void EventOrder::split(Node *t, int k, Node *&left, Node *&right)
{
    if (!t) {
        left = right = nullptr;
        return;
    }
    if (count(t->left) < k) {
        split(t->right, k - count(t->left) - 1, t->right, right);
        update(t);
        left = t;
    } else {
        split(t->left, k, left, t->left);
        update(t);
        right = t;
    }
}

// Out-of-range positions give null. With left size l, position l is the node itself, a smaller
// position goes left, and a larger one goes right after subtracting l + 1. Every node is an Event
// linked through its node base, so the downcast holds.
Event *EventOrder::at(int position) const
{
    if (position < 0 || position >= size())
        return nullptr;
    Node *n = m_root;
    while (n) {
        const int l = count(n->left);
        if (position < l) {
            n = n->left;
        } else if (position == l) {
            return static_cast<Event *>(n);
        } else {
            position -= l + 1;
            n = n->right;
        }
    }
    return nullptr;
}

// Same descent, counted in passing records only. A node that does not pass consumes nothing but
// its left subtree's passes; for example, a left pass count of 2, a non-passing node and k = 2 go
// right with k = 0.
Event *EventOrder::passingAt(int k) const
{
    if (k < 0 || k >= passingCount())
        return nullptr;
    Node *n = m_root;
    while (n) {
        const int l = passCount(n->left);
        if (k < l) {
            n = n->left;
            continue;
        }
        if (n->passes) {
            if (k == l)
                return static_cast<Event *>(n);
            k -= l + 1;
        } else {
            k -= l;
        }
        n = n->right;
    }
    return nullptr;
}

// Starts from the record's own left size. Each step up from a right child adds the parent's left
// size plus the parent itself.
int EventOrder::positionOf(const Event *event) const
{
    const Node *n = event;
    int pos = count(n->left);
    while (n->parent) {
        if (n->parent->right == n)
            pos += count(n->parent->left) + 1;
        n = n->parent;
    }
    return pos;
}

// Same climb as positionOf but over pass counts. The record itself is never counted, so for a
// passing record the result is its row under the filter.
int EventOrder::passingBeforeRecord(const Event *event) const
{
    const Node *n = event;
    int pos = passCount(n->left);
    while (n->parent) {
        if (n->parent->right == n)
            pos += passCount(n->parent->left) + (n->parent->passes ? 1 : 0);
        n = n->parent;
    }
    return pos;
}

// Sums the passes of everything left of the position while descending. position <= l stays left
// because the first position records all lie in the left subtree. Position 0 or below gives 0, and
// a position past the end counts every passing record.
int EventOrder::passingBefore(int position) const
{
    int result = 0;
    const Node *n = m_root;
    while (n && position > 0) {
        const int l = count(n->left);
        if (position <= l) {
            n = n->left;
        } else {
            result += passCount(n->left) + (n->passes ? 1 : 0);
            position -= l + 1;
            n = n->right;
        }
    }
    return result;
}

// A record for which goesBefore is true sends the search left. Otherwise its left subtree and the
// record itself are counted and the search goes right. The result is the number of false records,
// which is the slot only when all of them come first.
int EventOrder::slotWhere(const std::function<bool(const Event &)> &goesBefore) const
{
    int pos = 0;
    const Node *n = m_root;
    while (n) {
        if (goesBefore(*static_cast<const Event *>(n))) {
            n = n->left;
        } else {
            pos += count(n->left) + 1;
            n = n->right;
        }
    }
    return pos;
}

// The record is reset to a one-node tree with a fresh weight, then the tree is split at the
// clamped position and the three parts are merged back in order. The position is clamped to
// 0..size, so -5 inserts at the front and anything past the end appends.
void EventOrder::insertAt(int position, Event *event)
{
    Node *node = event;
    node->left = node->right = node->parent = nullptr;
    node->weight = nextWeight();
    node->linked = true;
    update(node);
    Node *l = nullptr;
    Node *r = nullptr;
    split(m_root, qBound(0, position, size()), l, r);
    m_root = merge(merge(l, node), r);
    // Neither split nor merge clears the root's parent, which may still name a node from before
    // the split; positionOf stops only at a null parent.
    m_root->parent = nullptr;
}

// Unlinked records are skipped, so a second erase returns at once. The merged children take the
// node's place under its parent, and merge has already refreshed that subtree, so only the
// ancestors need new counts.
void EventOrder::erase(Event *event)
{
    Node *node = event;
    if (!node->linked)
        return;
    // Join the children in place of the node and fix the counts on the way up.
    Node *joined = merge(node->left, node->right);
    Node *parent = node->parent;
    if (joined)
        joined->parent = parent;
    if (!parent) {
        m_root = joined;
    } else {
        if (parent->left == node)
            parent->left = joined;
        else
            parent->right = joined;
        for (Node *p = parent; p; p = p->parent) {
            p->count = 1 + count(p->left) + count(p->right);
            p->passCount = (p->passes ? 1 : 0) + passCount(p->left) + passCount(p->right);
        }
    }
    // Cleared links and the cleared linked flag let the record be inserted again or deleted by its
    // owner.
    node->left = node->right = node->parent = nullptr;
    node->linked = false;
}

// An unchanged flag returns at once. Otherwise only the pass counts on the path to the root
// change, and they are recomputed bottom-up so each parent sees its children's new values.
void EventOrder::setPasses(Event *event, bool passes)
{
    Node *n = event;
    if (n->passes == passes)
        return;
    n->passes = passes;
    for (; n; n = n->parent)
        n->passCount = (n->passes ? 1 : 0) + passCount(n->left) + passCount(n->right);
}

void EventOrder::recomputePasses(const std::function<bool(const Event &)> &passes)
{
    // Post-order without recursion: children before parents.
    std::vector<Node *> stack;
    // The list is in preorder, parents before children. Walking it backwards therefore handles
    // every child before its parent, which the pass counts need.
    std::vector<Node *> order;
    if (m_root)
        stack.push_back(m_root);
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        order.push_back(n);
        if (n->left)
            stack.push_back(n->left);
        if (n->right)
            stack.push_back(n->right);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Node *n = *it;
        n->passes = passes(*static_cast<Event *>(n));
        n->passCount = (n->passes ? 1 : 0) + passCount(n->left) + passCount(n->right);
    }
}

// Pushes the whole left chain, visits the top of the stack, then continues in its right subtree,
// which yields the records in visible order.
void EventOrder::forEach(const std::function<void(Event *)> &visit) const
{
    std::vector<Node *> stack;
    Node *n = m_root;
    while (n || !stack.empty()) {
        while (n) {
            stack.push_back(n);
            n = n->left;
        }
        n = stack.back();
        stack.pop_back();
        visit(static_cast<Event *>(n));
        n = n->right;
    }
}

std::vector<Event *> EventOrder::toVector() const
{
    std::vector<Event *> out;
    out.reserve(size_t(size()));
    forEach([&](Event *e) { out.push_back(e); });
    return out;
}

// Records already in the tree are unlinked first but not freed.
void EventOrder::assign(const std::vector<Event *> &records)
{
    takeAll();
    // Cartesian tree in one pass: the weights decide the shape, the order is kept.
    std::vector<Node *> spine;
    for (Event *e : records) {
        Node *node = e;
        node->left = node->right = node->parent = nullptr;
        node->weight = nextWeight();
        node->linked = true;
        node->count = 1;
        node->passCount = node->passes ? 1 : 0;
        Node *last = nullptr;
        // The spine holds the right edge of the tree so far. Nodes lighter than the new one are
        // popped, and the last one popped becomes the new node's left child, keeping heavier nodes
        // above lighter ones while preserving input order in-order. Example: weights 5 then 9 — 9
        // pops 5 and takes it as its left child.
        while (!spine.empty() && spine.back()->weight < node->weight) {
            last = spine.back();
            spine.pop_back();
        }
        node->left = last;
        if (!spine.empty())
            spine.back()->right = node;
        spine.push_back(node);
    }
    // The bottom of the spine holds the heaviest node seen, which is the root.
    m_root = spine.empty() ? nullptr : spine.front();
    if (m_root) {
        m_root->parent = nullptr;
        // Counts bottom-up.
        recomputePasses([](const Event &e) { return e.passes; });
        std::vector<Node *> stack{m_root};
        std::vector<Node *> order;
        while (!stack.empty()) {
            Node *n = stack.back();
            stack.pop_back();
            order.push_back(n);
            if (n->left) {
                n->left->parent = n;
                stack.push_back(n->left);
            }
            if (n->right) {
                n->right->parent = n;
                stack.push_back(n->right);
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            (*it)->count = 1 + count((*it)->left) + count((*it)->right);
    }
}

// Returns the records in visible order with their links cleared so they can be inserted again; the
// caller keeps ownership.
std::vector<Event *> EventOrder::takeAll()
{
    std::vector<Event *> all = toVector();
    for (Event *e : all) {
        e->left = e->right = e->parent = nullptr;
        e->linked = false;
    }
    m_root = nullptr;
    return all;
}
