/*
 * Keeps the list of bindings between movie element names and server signal numbers, and the table
 * of loaded levels that derive signal numbers. Bindings are BindingEntry records taken from a
 * pool, chained in insertion order and indexed by signal number in an open-addressing hash table,
 * so "which bindings serve signal N" needs no list walk. Every change to the list draws a fresh
 * layout number so that cached lookups can tell they are stale. The first active binding of a
 * signal sends a 'WSh' subscribe package, and the last one removed sends 'WSd'. Level commands
 * (registerLevel, activateLevel, unload, resetBridge) decide which bindings survive a schema
 * change and which count as active.
 */
#include "schema/FlashLevelsUnit.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "link/SystemStatusUnit.h"
#include "schema/FlashNaming.h"
#include "schema/FlashSignalPort.h"
#include "schema/MoviePlayer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

using FlashNaming::toInt;

namespace {

// One "genDBC"/"remDBC" command never creates more bindings than this: a range list
// such as 1-2000000000 would otherwise stop the client for minutes.
constexpr qint64 MaxGeneratedBindings = 100000;

// Digits only (the items of a range list carry no sign).
std::optional<int> unsignedNumber(QStringView s)
{
    // A leading '+' or '-' fails here, so "-3" inside a range list is malformed rather than
    // negative.
    if (s.isEmpty() || !s[0].isDigit())
        return std::nullopt;
    return toInt(s);
}

// "1-3,7" -> 1 2 3 7. Malformed lists and lists longer than the limit fail.
bool parseRanges(QStringView list, std::vector<int> &out, qint64 limit)
{
    // Each item is a number or "from-to"; an empty item, as in "1,,2", makes the whole list fail.
    // The running total is checked before any number of an item is pushed, so a rejected list
    // never builds a huge vector first.
    out.clear();
    if (list.isEmpty())
        return false;
    qint64 total = 0;
    for (QStringView item : list.split(u',')) {
        const qsizetype dash = item.indexOf(u'-');
        std::optional<int> from, to;
        if (dash < 0) {
            from = to = unsignedNumber(item);
        } else {
            from = unsignedNumber(item.left(dash));
            to = unsignedNumber(item.mid(dash + 1));
        }
        if (!from || !to)
            return false;
        // A reversed item such as "5-3" contributes nothing and is not an error.
        if (*to < *from)
            continue;
        total += qint64(*to) - *from + 1;
        if (total > limit)
            return false;
        for (qint64 i = *from; i <= *to; ++i)
            out.push_back(int(i));
    }
    return true;
}

// Large allocations on 2 MB boundaries, backed by huge pages where the kernel offers them.
constexpr size_t HugePage = size_t(2) << 20;

void *allocateLarge(size_t bytes)
{
    // Rounds up to whole 2 MB pages, e.g. 3 MB becomes 4 MB, which also meets aligned_alloc's rule
    // that the size be a multiple of the alignment.
    bytes = (bytes + HugePage - 1) / HugePage * HugePage;
    void *p = std::aligned_alloc(HugePage, bytes);
    if (!p)
        throw std::bad_alloc();
#ifdef Q_OS_LINUX
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

// Signal numbers wrap at 32 bits, as the server's own arithmetic does.
int wrap(qint64 v) { return int(uint32_t(uint64_t(v))); }

} // namespace

// Draws a layout number at construction so an empty list already has its own stamp.
FlashLevels::FlashLevels(ClientLog &log) : m_log(log) { newLayout(); }

FlashLevels::~FlashLevels()
{
    // Releasing runs each entry's destructor; the pool's own destructor frees the blocks
    // afterwards.
    for (BindingEntry *e = m_head; e;) {
        BindingEntry *next = e->m_next;
        m_pool.release(e);
        e = next;
    }
}

// ---- Naming rule ----------------------------------------------------------------------

FlashLevels::ElementSignal FlashLevels::elementSignal(const QString &name) const
{
    // Two naming forms. "x.A-B" (anything after a blank in B ignored) gives A*1000000+B, e.g.
    // "_level0.3-25 on" gives 3000025. Otherwise the last segment N, and the one before it F if
    // numeric, are combined with the level's table entry: baseID + Fcoef*F + N + conc*1000000.
    // With baseID 0, Fcoef 100 and conc 1, "_level5.12.7" gives 1001207. Any part that does not
    // parse gives the default result.
    ElementSignal result;
    const std::optional<int> level = FlashNaming::levelOf(name);

    // Last segment, and the one before it; '.' and '!' both separate.
    auto isSep = [](QChar c) { return c == u'.' || c == u'!'; };
    qsizetype lastSep = name.size() - 1;
    while (lastSep >= 0 && !isSep(name[lastSep]))
        --lastSep;
    const QStringView last = QStringView(name).mid(lastSep + 1);
    QStringView penultimate;
    if (lastSep >= 0) {
        qsizetype prev = lastSep - 1;
        while (prev >= 0 && !isSep(name[prev]))
            --prev;
        penultimate = QStringView(name).mid(prev + 1, lastSep - prev - 1);
    }

    const qsizetype dash = last.indexOf(u'-');
    if (dash >= 0) {
        const auto a = toInt(last.left(dash));
        QStringView bText = last.mid(dash + 1);
        const qsizetype blank = bText.indexOf(u' ');
        if (blank >= 0)
            bText = bText.left(blank);
        const auto b = toInt(bText);
        if (!a || !b)
            return ElementSignal{};
        // Results wrap to 32 bits: "x.3000-5" gives 3000000005, which becomes -1294967291.
        result.signalNumber = wrap(qint64(*b) + qint64(*a) * 1000000);
    } else {
        if (!level)
            return ElementSignal{};
        const LevelEntry *entry = levelEntry(*level);
        const auto n = toInt(last);
        if (!entry || !n)
            return ElementSignal{};
        qint64 number = entry->baseID;
        if (const auto f = toInt(penultimate))
            number += qint64(entry->Fcoef) * *f + *n;
        else
            number += *n;
        number += qint64(entry->conc) * 1000000;
        result.signalNumber = wrap(number);
    }
    if (level)
        result.levelNumber = *level;
    return result;
}

// ---- List order -------------------------------------------------------------------------

const BindingEntry *BindingRange::next(const BindingEntry *e) { return e->m_next; }

BindingRange::iterator &BindingRange::iterator::operator++()
{
    m_p = BindingRange::next(m_p);
    return *this;
}

// ---- Entry pool ---------------------------------------------------------------------------

BindingPool::~BindingPool()
{
    for (BindingEntry *block : m_blocks)
        std::free(block);
}

BindingEntry *BindingPool::allocate()
{
    // A block adds PerBlock numbers to the free list in reverse, so pop_back hands out the lowest
    // number of a new block first. Entries never move once allocated, so pointers to them stay
    // valid until release.
    if (m_free.empty()) {
        const uint32_t base = uint32_t(m_blocks.size()) * PerBlock;
        m_blocks.push_back(static_cast<BindingEntry *>(allocateLarge(BlockBytes)));
        m_free.reserve(m_free.size() + PerBlock);
        for (uint32_t i = PerBlock; i-- > 0;)
            m_free.push_back(base + i);
    }
    const uint32_t number = m_free.back();
    m_free.pop_back();
    // Constructed in place in pool memory; the entry keeps its number so release and the signal
    // index can refer to it compactly.
    BindingEntry *e = new (at(number)) BindingEntry;
    e->m_number = number;
    return e;
}

void BindingPool::release(BindingEntry *e)
{
    // Only the destructor runs; the memory stays in its block and the number is reused by the next
    // allocate.
    const uint32_t number = e->m_number;
    e->~BindingEntry();
    m_free.push_back(number);
}

// ---- Signal index -----------------------------------------------------------------------

namespace {
// A size of -1 marks a free slot; a used slot has size 0 or more.
constexpr SignalIndex::Slot FreeSlot{0, -1, {0, 0}};
constexpr size_t SmallTable = 64;
}

SignalIndex::SignalIndex(BindingPool &pool) : m_pool(pool) { rehash(SmallTable); }

SignalIndex::~SignalIndex() { std::free(m_slots); }

void SignalIndex::clear()
{
    for (size_t i = 0; i < m_capacity; ++i)
        m_slots[i] = FreeSlot;
    m_more.clear();
    m_used = 0;
}

SignalIndex::Slot &SignalIndex::insertSlot(int key)
{
    // Keeps the table at most four-fifths full: with 64 slots, the insertion that would make 52
    // keys (52*5 = 260 > 256) first doubles the table, so 51 keys fit.
    if (size_t(m_used + 1) * 5 > m_capacity * 4)
        rehash(m_capacity * 2);
    uint32_t i = hash(key);
    // Linear probing; the load limit above guarantees a free slot ends the search.
    for (;;) {
        Slot &s = m_slots[i];
        if (s.size < 0) {
            s.key = key;
            s.size = 0;
            ++m_used;
            return s;
        }
        if (s.key == key)
            return s;
        i = (i + 1) & m_mask;
    }
}

void SignalIndex::rehash(size_t capacity)
{
    Slot *old = m_slots;
    const size_t oldCapacity = m_capacity;
    const size_t bytes = capacity * sizeof(Slot);
    // Capacities are powers of two so that m_mask wraps probe positions; m_shift becomes 32 minus
    // log2 of the capacity, e.g. 26 for 64 slots.
    m_slots = static_cast<Slot *>(bytes >= HugePage ? allocateLarge(bytes) : std::aligned_alloc(64, bytes));
    if (!m_slots)
        throw std::bad_alloc();
    for (size_t i = 0; i < capacity; ++i)
        m_slots[i] = FreeSlot;
    m_capacity = capacity;
    m_mask = uint32_t(capacity - 1);
    m_shift = 32;
    for (size_t c = capacity; c > 1; c >>= 1)
        --m_shift;
    // Old slots are placed again by hash, since their positions depend on the mask.
    for (size_t k = 0; k < oldCapacity; ++k) {
        const Slot &s = old[k];
        if (s.size < 0)
            continue;
        uint32_t i = hash(s.key);
        while (m_slots[i].size >= 0)
            i = (i + 1) & m_mask;
        m_slots[i] = s;
    }
    std::free(old);
}

void SignalIndex::append(BindingEntry *entry, int key)
{
    Slot &s = insertSlot(key);
    // The first two bindings of a signal live in the slot as pool numbers; the third and later go,
    // in order, into a vector kept in m_more for that key.
    if (s.size < 2) {
        s.first[s.size] = entry->m_number;
    } else {
        auto &rest = m_more[key];
        if (!rest)
            rest = std::make_unique<std::vector<BindingEntry *>>();
        rest->push_back(entry);
    }
    ++s.size;
}

void SignalIndex::remove(BindingEntry *entry, int key)
{
    Slot *s = const_cast<Slot *>(find(key));
    if (!s)
        return;
    int pos = -1;
    for (int i = 0; i < s->size; ++i) {
        if (entryAt(*s, i) == entry) {
            pos = i;
            break;
        }
    }
    if (pos < 0)
        return;
    // Close the gap, keeping list order: the first two move up from the rest.
    std::vector<BindingEntry *> *rest = s->size > 2 ? more(key) : nullptr;
    if (pos < 2) {
        if (pos == 0)
            s->first[0] = s->first[1];
        if (rest && !rest->empty()) {
            s->first[1] = rest->front()->m_number;
            rest->erase(rest->begin());
        }
    } else {
        rest->erase(rest->begin() + (pos - 2));
    }
    if (--s->size == 0) {
        m_more.erase(key);
        eraseSlot(s);
    }
}

void SignalIndex::eraseSlot(Slot *slot)
{
    // Linear probing without tombstones: every slot after the freed one up to the next
    // free slot moves back into the hole unless its home lies between the hole and it.
    uint32_t hole = uint32_t(slot - m_slots);
    // Backward shift: with 8 slots, freeing 2 when slot 3 (home 2) and slot 4 (home 4) follow
    // moves slot 3 into 2, leaves slot 4 where it is, and frees slot 3.
    for (uint32_t j = (hole + 1) & m_mask; m_slots[j].size >= 0; j = (j + 1) & m_mask) {
        const uint32_t home = hash(m_slots[j].key);
        // A slot stays when its home lies cyclically in (hole, j], since moving it before its home
        // would hide it from lookups.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        m_slots[hole] = m_slots[j];
        hole = j;
    }
    m_slots[hole] = FreeSlot;
    --m_used;
}

// ---- List ---------------------------------------------------------------------------------

BindingEntry &FlashLevels::append(const QString &name, int level, int signal, int kind)
{
    BindingEntry *e = m_pool.allocate();
    e->m_name = name;
    e->m_level = level;
    e->m_signal = signal;
    e->m_kind = int8_t(kind);
    e->m_active = true;

    // The element variable names are derived before the entry joins the list.
    setElementVariables(*e);

    e->m_prev = m_tail;
    if (m_tail)
        m_tail->m_next = e;
    else
        m_head = e;
    m_tail = e;
    ++m_count;
    // New bindings go at the tail of both the list and their signal's run, so index order follows
    // list order.
    m_index.append(e, signal);
    newLayout();
    return *e;
}

void FlashLevels::newLayout()
{
    // One counter for all binding lists, so that a note filled from one list is never
    // taken as valid by another.
    static std::atomic<quint64> layouts{0};
    // The counter is static, so layout numbers are unique across every FlashLevels object, not
    // just within one.
    m_layout = ++layouts;
}

void FlashLevels::fillCache(int signalNumber, BindingCache &cache) const
{
    const SignalIndex::Slot *s = m_index.find(signalNumber);
    // The note records the layout and up to two entries; any later append or remove draws a new
    // layout, so a note from before it no longer matches.
    cache.layout = m_layout;
    cache.signalNumber = signalNumber;
    cache.count = s ? std::max(s->size, 0) : 0;
    cache.first[0] = cache.count > 0 ? m_pool.at(s->first[0]) : nullptr;
    cache.first[1] = cache.count > 1 ? m_pool.at(s->first[1]) : nullptr;
}

void FlashLevels::remove(BindingEntry *e)
{
    // The index entry is removed first, while e is still valid, because the index compares entry
    // pointers; the entry is released only at the end.
    m_index.remove(e, e->m_signal);
    if (e->m_prev)
        e->m_prev->m_next = e->m_next;
    else
        m_head = e->m_next;
    if (e->m_next)
        e->m_next->m_prev = e->m_prev;
    else
        m_tail = e->m_prev;
    --m_count;
    ++m_removals;
    newLayout();
    m_pool.release(e);
}

template<class P> void FlashLevels::removeIf(P pred)
{
    // next is read before remove releases e.
    for (BindingEntry *e = m_head; e;) {
        BindingEntry *next = e->m_next;
        if (pred(*e))
            remove(e);
        e = next;
    }
}

bool FlashLevels::hasActive(int signalNumber) const
{
    const SignalIndex::Slot *s = m_index.find(signalNumber);
    if (!s)
        return false;
    for (int i = 0; i < s->size; ++i) {
        if (m_index.entryAt(*s, i)->m_active)
            return true;
    }
    return false;
}

bool FlashLevels::servesDigital(const BindingEntry &e) const
{
    // A binding serves digital values when it is active, belongs to the current level, or its
    // level is held.
    if (e.m_active || (currentLevelNumber && e.m_level == *currentLevelNumber))
        return true;
    const LevelEntry *level = levelEntry(e.m_level);
    return level && level->held;
}

void FlashLevels::send(char sub, int signalNumber)
{
    if (m_sender)
        m_sender->sendPackage(MessageWriter{'W', 'S', sub}.writeInt(signalNumber));
}

void FlashLevels::subscribe(int signalNumber) { send('h', signalNumber); }

void FlashLevels::activate(BindingEntry &e)
{
    if (e.m_active)
        return;
    // Only the first active binding of a signal subscribes; the others ride on that subscription.
    if (!hasActive(e.m_signal))
        subscribe(e.m_signal);
    e.m_active = true;
}

// ---- Binding ----------------------------------------------------------------------------

void FlashLevels::bind(const QString &name, bool subscribe, int signalNumber, int kind, int level)
{
    // -1 asks for the number to be derived from the name, which also supplies the level; a name
    // that yields none is ignored.
    if (signalNumber == -1) {
        const ElementSignal es = elementSignal(name);
        signalNumber = es.signalNumber;
        level = es.levelNumber;
        if (signalNumber == -1)
            return;
    }
    if (subscribe) {
        // Checked before append, which makes the new entry active.
        const bool had = hasActive(signalNumber);
        if (kind < 0)
            kind = level < 99 ? BindingEntry::MovieElement : BindingEntry::OverlayElement;
        BindingEntry &e = append(name, level, signalNumber, kind);
        if (kind == BindingEntry::OverlayElement || BindingEntry::withoutElement(kind)) {
            e.unitInValue = false;
        } else {
            const LevelEntry *l = levelEntry(level);
            e.unitInValue = l && l->unitInValue;
        }
        // When the signal was already subscribed, the port is asked to send its value again
        // instead: at once for bindings without an element, otherwise soon.
        if (!had)
            send('h', signalNumber);
        else if (m_port && BindingEntry::withoutElement(kind))
            m_port->resendSignal(signalNumber);
        else if (m_port)
            m_port->resendSignalSoon(signalNumber);
    } else {
        // Only the first non-server binding of that name under the signal is removed; server
        // bindings are never touched by unbinding.
        if (const SignalIndex::Slot *s = m_index.find(signalNumber)) {
            for (int i = 0; i < s->size; ++i) {
                BindingEntry *e = m_index.entryAt(*s, i);
                if (e->m_kind != BindingEntry::ServerElement && e->m_name == name) {
                    remove(e);
                    break;
                }
            }
        }
        if (!hasActive(signalNumber))
            send('d', signalNumber);
    }
}

bool FlashLevels::generateBindings(const QString &text, bool subscribe)
{
    // Text "prefix;A" binds prefix.i for each i in A, "prefix;A;B" binds prefix.i.j. Signals use
    // the current level's table: with baseID 0, Fcoef 100 and conc 1, "_level2.x;1-2;3" binds
    // "_level2.x.1.3" to 1000103 and "_level2.x.2.3" to 1000203. Text with no ';' does nothing and
    // succeeds.
    const QStringList parts = text.split(u';');
    if (parts.size() < 2)
        return true;  // not a range command at all: nothing to do
    std::vector<int> rangesA, rangesB;
    const bool withB = parts.size() >= 3;
    // Each list and the product of their sizes are capped, so "1-1000;1-1000" fails even though
    // each list alone is within the limit.
    if (parts.size() > 3 || !parseRanges(parts[1], rangesA, MaxGeneratedBindings)
        || (withB && !parseRanges(parts[2], rangesB, MaxGeneratedBindings))
        || qint64(rangesA.size()) * std::max<qint64>(1, qint64(rangesB.size())) > MaxGeneratedBindings) {
        m_log.log(1, QStringLiteral("invalid range list: ") + text);
        return false;
    }

    QString prefix = parts[0];
    const std::optional<int> prefixLevel = FlashNaming::levelOf(prefix);
    const int level = prefixLevel ? *prefixLevel : -1;
    if (!prefix.isEmpty() && !prefix.endsWith(u'.'))
        prefix += u'.';

    qint64 baseID = 0, Fcoef = 0, conc = 0;
    if (const LevelEntry *current = currentLevelEntry()) {
        baseID = current->baseID;
        Fcoef = current->Fcoef;
        conc = current->conc;
    }
    const qint64 base = baseID + conc * 1000000;
    if (!withB) {
        for (int i : rangesA)
            bind(prefix + QString::number(i), subscribe, wrap(base + i), -1, level);
    } else {
        for (int i : rangesA) {
            const QString head = prefix + QString::number(i) + u'.';
            for (int j : rangesB)
                bind(head + QString::number(j), subscribe, wrap(base + Fcoef * i + j), -1, level);
        }
    }
    // A 'WSz' package follows each successful range command, even when it bound nothing.
    if (m_sender)
        m_sender->sendPackage(MessageWriter{'W', 'S', 'z'});
    return true;
}

// ---- Levels ---------------------------------------------------------------------------------

LevelEntry *FlashLevels::levelEntry(int level)
{
    // Searched from the end, so an entry added later wins over an earlier one with the same level
    // number.
    for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) {
        if (it->levelNumber == level)
            return &*it;
    }
    return nullptr;
}

const LevelEntry *FlashLevels::levelEntry(int level) const
{
    return const_cast<FlashLevels *>(this)->levelEntry(level);
}

LevelEntry *FlashLevels::currentLevelEntry()
{
    return currentLevelNumber ? levelEntry(*currentLevelNumber) : nullptr;
}

LevelEntry FlashLevels::startingLevel(int level, const QString &name) const
{
    LevelEntry e;
    e.levelNumber = level;
    e.schemaName = name;
    // A new level takes the flag that is current at registration.
    e.unitInValue = currentUnitFlag;
    return e;
}

void FlashLevels::registerLevel(std::optional<int> level, const QString &schemaName, int hold, bool fresh)
{
    // Without a hold, a level whose schema name changed is reset to a fresh entry (the status is
    // told), and a level not known before is added; either way its bindings are dropped unless
    // this is a fresh load.
    if (hold < 0) {
        if (level) {
            bool lose = false;
            if (LevelEntry *e = levelEntry(*level)) {
                if (e->schemaName != schemaName) {
                    if (m_status)
                        m_status->levelDropped(*level);
                    *e = startingLevel(*level, schemaName);
                    lose = true;
                }
            } else {
                m_levels.push_back(startingLevel(*level, schemaName));
                lose = true;
            }
            if (lose && !fresh)
                unbindLevel(*level);
        }
    } else {
        // With a hold, server bindings of the held level are marked held so the final sweep below
        // keeps them.
        for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
            if (e.m_kind == BindingEntry::ServerElement && e.m_level == hold)
                e.m_kind = int8_t(BindingEntry::HeldServerElement);
        }
        if (level) {
            bool lose = false;
            // Here the entry is updated in place, so its held flag survives, and the level's
            // bindings are dropped even on a fresh load.
            if (LevelEntry *e = levelEntry(*level)) {
                if (e->schemaName != schemaName) {
                    e->schemaName = schemaName;
                    e->unitInValue = currentUnitFlag;
                    e->Fcoef = 100;
                    e->conc = 1;
                    e->baseID = 0;
                    lose = true;
                }
            } else {
                m_levels.push_back(startingLevel(*level, schemaName));
                lose = true;
            }
            if (lose)
                unbindLevel(*level);
        }
    }
    // Remaining unheld server bindings belong to the previous schema and go, except on a fresh
    // load.
    if (!fresh)
        removeIf([](const BindingEntry &e) { return e.m_kind == BindingEntry::ServerElement; });
}

void FlashLevels::applyUnitFlag(std::optional<int> level, bool unitFlag)
{
    for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
        // The unit text is marked unsent on every binding, not only those of the level.
        if (level && e.m_kind == BindingEntry::ServerElement && e.m_level == *level)
            e.unitInValue = unitFlag;
        e.unitSent = false;
    }
}

void FlashLevels::markHeld(int level)
{
    for (LevelEntry &l : m_levels) {
        if (l.levelNumber == level)
            l.held = true;
    }
}

void FlashLevels::activateLevel(std::optional<int> level)
{
    // Activation order: movie elements of the level, overlay elements, bindings without element,
    // then the firstSubscribe callback, then movie and held server elements of held levels. Each
    // activate subscribes only a signal's first active binding.
    if (level) {
        for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
            if (e.m_level == *level && e.m_kind == BindingEntry::MovieElement)
                activate(e);
        }
    }
    for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
        if (e.m_kind == BindingEntry::OverlayElement)
            activate(e);
    }
    for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
        if (BindingEntry::withoutElement(e.m_kind))
            activate(e);
    }
    if (firstSubscribe)
        firstSubscribe();
    for (BindingEntry *p = m_head; p; p = p->m_next) {
        BindingEntry &e = *p;
        if (e.m_kind != BindingEntry::MovieElement && e.m_kind != BindingEntry::HeldServerElement)
            continue;
        const LevelEntry *l = levelEntry(e.m_level);
        if (l && l->held)
            activate(e);
    }
}

const BindingEntry *FlashLevels::findElement(const QString &text) const
{
    // A server binding matches when the text plus ".set.s3xx" contains its name. Other bindings
    // match when the text ends the name or is followed by "_otsin" inside it. Only active bindings
    // are tried, in list order, and the first match wins.
    const QString textTail = text + QLatin1String("_otsin");
    const QString textPath = text + QLatin1String(".set.s3xx");
    for (const BindingEntry *p = m_head; p; p = p->m_next) {
        const BindingEntry &e = *p;
        if (!e.m_active)
            continue;
        bool match;
        if (e.m_kind == BindingEntry::ServerElement || e.m_kind == BindingEntry::HeldServerElement)
            match = textPath.contains(e.m_name);
        else
            match = (e.m_name + QLatin1String("_otsin")).contains(textTail);
        if (match) {
            m_log.log(0, QStringLiteral("Valid elementname: ") + text);
            return &e;
        }
    }
    m_log.log(0, QStringLiteral("Invalid elementname: ") + text);
    return nullptr;
}

void FlashLevels::unbindLevel(int level)
{
    // Every kind is removed, server bindings included.
    removeIf([level](const BindingEntry &e) { return e.m_level == level; });
}

void FlashLevels::unload()
{
    // Bindings stay listed and indexed; only their active mark is cleared, so no 'WSd' is sent.
    for (BindingEntry *e = m_head; e; e = e->m_next)
        e->m_active = false;
}

void FlashLevels::resetBridge()
{
    // Only bindings without an element survive a reset.
    removeIf([](const BindingEntry &e) { return !BindingEntry::withoutElement(e.m_kind); });
    currentLevelText = QStringLiteral("0");
    currentLevelNumber.reset();
    levelPrefix = QStringLiteral("_level0");
    freshLoadMark = true;
    holdLevel = -1;
}

void FlashLevels::showObject(int number)
{
    if (!m_player)
        return;
    m_player->setVariable(QStringLiteral("_level1000.showID"), QString::number(number));
    m_player->tCallFrame(QStringLiteral("_level1000"), 1);
}

void FlashLevels::setElementVariables(BindingEntry &e)
{
    if (BindingEntry::withoutElement(e.m_kind))
        return;
    e.m_stateVar.clear();
    // For server bindings the state variable is the full name under its level, e.g. name
    // "a.set.s3xx" on level 2 gives "_level2.a.set.s3xx"; the path is that name minus its last
    // nine characters ("_level2.a"). For other kinds the name itself is the path.
    if (e.m_kind == BindingEntry::ServerElement || e.m_kind == BindingEntry::HeldServerElement) {
        QString full = e.m_name.endsWith(QLatin1String("00xx"))
            ? QLatin1String("_level0.") + e.m_name.chopped(4) + QLatin1String("s3xx")
            : QLatin1String("_level") + QString::number(e.m_level) + u'.' + e.m_name;
        e.m_path = full.left(std::max<qsizetype>(0, full.size() - 9));
        e.m_stateVar = std::move(full);
    } else {
        e.m_path = e.m_name;
    }
    e.m_valueVar = e.m_path + QLatin1String(".val.vv");
    e.m_unitVar = e.m_path + QLatin1String(".unit");
    e.m_codeVar = e.m_path + QLatin1String(".set.s3xx");
    // An empty state variable, as for every non-server binding, falls back to the code variable.
    if (e.m_stateVar.isEmpty() || e.m_stateVar == e.m_codeVar)
        e.m_stateVar = e.m_codeVar;
}

void FlashLevels::adoptServerElements(int level)
{
    for (BindingEntry *e = m_head; e; e = e->m_next) {
        // Server bindings added while no level was current carry level -1 and take this level,
        // with their variable names derived again.
        if (e->m_kind == BindingEntry::ServerElement && e->m_level < 0) {
            e->m_level = level;
            setElementVariables(*e);
        }
    }
}

void FlashLevels::handleServerElements(MessageReader &r)
{
    const char sub = r.readChar();
    m_log.log(2, QStringLiteral("TScrFrmUnit PROTOCOL") + QChar::fromLatin1(sub));
    if (sub == 'g') {
        const int number = r.readInt();
        const QString name = r.readString();
        // Server bindings are added even when the number is already bound; a second binding of the
        // same signal does not subscribe again.
        BindingEntry &e = append(name, currentLevelNumber.value_or(-1), number, BindingEntry::ServerElement);
        e.unitInValue = currentUnitFlag;
        m_log.log(2, QStringLiteral("TScrFrmUnit: add %1 %2 list count=%3").arg(name).arg(number).arg(m_count));
    } else if (sub == 'n') {
        // The count is only read and logged; no binding changes.
        const int count = r.readWord();
        m_log.log(2, QStringLiteral("TScrFrmUnit %1").arg(count));
    }
}
