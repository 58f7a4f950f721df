#pragma once

#include "schema/BindingCache.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

class ClientLog;
class FlashSignalPort;
class MessageReader;
class MoviePlayer;
class PackageSender;
class SystemStatus;

class FlashLevels;

// One movie element bound to a signal number. The binding list keeps entries in the
// order they were bound.
//
// The element's movie variables are built once, when the entry is created, so that
// writing a value allocates nothing but the value text:
//   path()          the element path (kinds 0 and 3: "_level<L>.<name>" or, for names
//                   ending in "00xx", "_level0.<name without 00xx>s3xx"; then the last
//                   9 characters ".set.s3xx" cut off. Kinds 1 and 2: the name itself)
//   valueVariable() path + ".val.vv"      value text
//   unitVariable()  path + ".unit"        unit text
//   codeVariable()  path + ".set.s3xx"    display code of analog values
//   stateVariable() the digital display code variable: for kinds 0 and 3 the element
//                   name made absolute as above (without the cut), else name + ".set.s3xx".
//                   Equal to codeVariable() for every name that ends in ".set.s3xx"/".set.00xx".
// Kind-4 entries (alarm list) have no movie variables.
//
// What an analog value update reads and writes (display state, active flag, value and
// unit variables) lies in the entry's first cache line.
class alignas(64) BindingEntry
{
public:
    enum Kind {
        ServerElement = 0,   // announced by the server ('W','F') for the current level
        MovieElement = 1,    // announced by the movie on a level below 99
        OverlayElement = 2,  // announced by the movie on level 99 or above
        HeldServerElement = 3, // a server element kept for a held level
        AlarmEntry = 4,      // an alarm list entry (level 99, no element)
        ChartEntry = 5       // a trend following the signal live (level 99, no element)
    };
    // Entries that only take the signal's values, without a movie element.
    static bool withoutElement(int kind) { return kind == AlarmEntry || kind == ChartEntry; }

    // Display state, kept by the signal code.
    int lastCode = -1;         // last display code written; -1 none yet
    bool unitSent = false;     // unit written since the level was last (re)loaded
    bool unitInValue = false;  // the unit goes into the value text

    const QString &elementName() const { return m_name; }
    int movieLevel() const { return m_level; }
    int signalNumber() const { return m_signal; }
    int elementKind() const { return m_kind; }
    bool active() const { return m_active; }

    const QString &path() const { return m_path; }
    const QString &valueVariable() const { return m_valueVar; }
    const QString &unitVariable() const { return m_unitVar; }
    const QString &codeVariable() const { return m_codeVar; }
    const QString &stateVariable() const { return m_stateVar; }

private:
    friend class FlashLevels;
    friend class BindingRange;
    friend class BindingPool;
    friend class SignalIndex;
    bool m_active = true;
    int8_t m_kind = MovieElement;
    int m_signal = -1;
    int m_level = -1;
    // Every analog value update writes the value and the unit; the display code only
    // when it changes, the digital state variable only for digital signals.
    QString m_valueVar, m_unitVar;
    // Second cache line on.
    QString m_codeVar, m_stateVar, m_path, m_name;
    BindingEntry *m_prev = nullptr;
    BindingEntry *m_next = nullptr;
    uint32_t m_number = 0;   // in the pool
};

// The binding list in order, for range-for.
class BindingRange
{
public:
    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = BindingEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const BindingEntry *;
        using reference = const BindingEntry &;
        explicit iterator(const BindingEntry *p = nullptr) : m_p(p) {}
        reference operator*() const { return *m_p; }
        pointer operator->() const { return m_p; }
        iterator &operator++();
        bool operator==(const iterator &o) const { return m_p == o.m_p; }
    private:
        const BindingEntry *m_p;
    };
    BindingRange(const BindingEntry *head, int size) : m_head(head), m_size(size) {}
    iterator begin() const { return iterator(m_head); }
    iterator end() const { return iterator(); }
    const BindingEntry &front() const { return *m_head; }
    size_t size() const { return size_t(m_size); }
    bool empty() const { return m_size == 0; }
private:
    static const BindingEntry *next(const BindingEntry *e);
    const BindingEntry *m_head;
    int m_size;
};

// Storage of the binding entries: large blocks (2 MB, on huge pages where the system
// offers them), so that a value update for any of 100000 elements finds its entry
// without a page walk. Entries are addressed by a 32-bit number as well as by pointer.
class BindingPool
{
public:
    static constexpr size_t BlockBytes = size_t(2) << 20;
    static constexpr uint32_t PerBlock = uint32_t(BlockBytes / sizeof(BindingEntry));

    BindingPool() = default;
    ~BindingPool();
    BindingPool(const BindingPool &) = delete;
    BindingPool &operator=(const BindingPool &) = delete;

    BindingEntry *allocate();
    void release(BindingEntry *e);
    BindingEntry *at(uint32_t number) const { return m_blocks[number / PerBlock] + number % PerBlock; }

private:
    std::vector<BindingEntry *> m_blocks;
    std::vector<uint32_t> m_free;
};

// Signal number -> that signal's entries in list order. Open addressing over a
// power-of-two table of 16-byte slots holding the pool numbers of a signal's first two
// entries, so that a lookup is one slot read for almost every signal and the table of
// 50000 signals takes 1 MB. Further entries of a signal are kept aside. A signal's slot
// goes with its last entry (the slots after it move back into place), so the table
// holds the signals bound now, not every signal ever bound: the alarm list binds and
// releases signals all day.
class SignalIndex
{
public:
    struct Slot
    {
        int32_t key;
        int32_t size;         // -1: free slot
        uint32_t first[2];    // pool numbers of the first two entries
    };

    explicit SignalIndex(BindingPool &pool);
    ~SignalIndex();
    SignalIndex(const SignalIndex &) = delete;
    SignalIndex &operator=(const SignalIndex &) = delete;

    // Asks for the slot where a lookup of key starts (a hint to the processor).
    void prefetch(int key) const { __builtin_prefetch(m_slots + hash(key)); }
    const Slot *find(int key) const
    {
        uint32_t i = hash(key);
        for (;;) {
            const Slot &s = m_slots[i];
            if (s.size < 0)
                return nullptr;
            if (s.key == key)
                return &s;
            i = (i + 1) & m_mask;
        }
    }
    // Entries from the third on of a signal that has more than two.
    std::vector<BindingEntry *> *more(int key) const
    {
        const auto it = m_more.find(key);
        return it == m_more.end() ? nullptr : it->second.get();
    }
    BindingEntry *entryAt(const Slot &s, int i) const
    {
        return i < 2 ? m_pool.at(s.first[i]) : (*more(s.key))[size_t(i - 2)];
    }
    void append(BindingEntry *entry, int key);
    void remove(BindingEntry *entry, int key);
    void clear();

private:
    uint32_t hash(int key) const { return (uint32_t(key) * 0x9E3779B1u) >> m_shift; }
    Slot &insertSlot(int key);
    void eraseSlot(Slot *slot);
    void rehash(size_t capacity);

    BindingPool &m_pool;
    Slot *m_slots = nullptr;
    size_t m_capacity = 0;
    uint32_t m_mask = 0;
    int m_shift = 0;
    int m_used = 0;
    std::unordered_map<int, std::unique_ptr<std::vector<BindingEntry *>>> m_more;
};

// One registered movie level.
struct LevelEntry
{
    int levelNumber = 0;
    QString schemaName;
    bool unitInValue = true;
    bool held = false;
    int Fcoef = 100;
    int conc = 1;
    int baseID = 0;
};

// The binding list and the level registry of the movie bridge, with the bridge state
// that "loaded" and "hold" maintain.
//
// Value updates find their elements through an index by signal number: each signal's
// entries in binding-list order, so an update touches only its own elements.
class FlashLevels
{
public:
    explicit FlashLevels(ClientLog &log);
    ~FlashLevels();
    FlashLevels(const FlashLevels &) = delete;
    FlashLevels &operator=(const FlashLevels &) = delete;

    void setSender(PackageSender *sender) { m_sender = sender; }
    void setPlayer(MoviePlayer *player) { m_player = player; }
    void setSystemStatus(SystemStatus *status) { m_status = status; }
    void setSignalPort(FlashSignalPort *port) { m_port = port; }
    // The alarm model's first subscription, run by every activation.
    std::function<void()> firstSubscribe;

    // ---- Bridge state -------------------------------------------------------------
    QString currentLevelText = QStringLiteral("0");
    std::optional<int> currentLevelNumber;
    QString levelPrefix = QStringLiteral("_level0");
    bool freshLoadMark = true;
    int holdLevel = -1;
    bool currentUnitFlag = true;

    // Bridge reset of a schema chosen by the operator (and at start): the movie's
    // bindings (kinds 0 to 3) are dropped, current level "0" without a level number,
    // fresh-load mark set. Alarm entries stay.
    void resetBridge();

    // ---- Naming rule --------------------------------------------------------------
    struct ElementSignal
    {
        int signalNumber = -1;
        int levelNumber = -1;
        bool operator==(const ElementSignal &) const = default;
    };
    ElementSignal elementSignal(const QString &name) const;

    // ---- Binding ------------------------------------------------------------------
    // Adds (subscribe) or removes a binding; sends 'W','S','h' / 'd' when no other
    // active entry has the signal. signalNumber, kind and level -1: from the name.
    void bind(const QString &name, bool subscribe, int signalNumber = -1, int kind = -1, int level = -1);
    // "genDBC" / "remDBC": prefix;rangesA[;rangesB]. Returns false for a malformed text.
    bool generateBindings(const QString &text, bool subscribe);
    // Level registration of "loaded" (the level number may be missing).
    void registerLevel(std::optional<int> level, const QString &schemaName, int holdLevel, bool freshLoadMark);
    // Step 2 of "loaded": unit flag for the level's server elements, units to be re-sent.
    void applyUnitFlag(std::optional<int> level, bool unitFlag);
    // "hold": level entries with this number become held.
    void markHeld(int level);
    // Subscribes and activates the current level's elements (all signal data loaded).
    void activateLevel(std::optional<int> level);
    // The element search of "setcontrol"; logs "Valid/Invalid elementname: ".
    const BindingEntry *findElement(const QString &text) const;
    void unbindLevel(int level);
    // Schema change or link loss: every entry inactive.
    void unload();
    // Show an object on the schema: `_level1000.showID` and frame 1 of `_level1000`.
    void showObject(int number);
    // 'W','F' (the reader stands after 'W','F').
    void handleServerElements(MessageReader &reader);
    // Server elements announced while the movie had reported no level (the schema's
    // data usually arrives before a freshly loaded movie runs) belong to the level the
    // movie reports with its "loaded".
    void adoptServerElements(int level);

    // ---- Level registry -------------------------------------------------------------
    LevelEntry *levelEntry(int level);  // the last entry with this number
    const LevelEntry *levelEntry(int level) const;
    LevelEntry *currentLevelEntry();
    const std::vector<LevelEntry> &levels() const { return m_levels; }

    // ---- For the signal code ------------------------------------------------------------
    // Calls f(BindingEntry &) for every active entry of the signal, in list order.
    // f may write lastCode and unitSent; it must not bind or unbind.
    template<class F> void forEachActive(int signalNumber, F &&f)
    {
        BindingCache cache;
        forEachActive(signalNumber, cache, f);
    }
    // The same through the signal's own binding note, refreshed here when stale.
    template<class F> void forEachActive(int signalNumber, BindingCache &cache, F &&f)
    {
        forEachOf(signalNumber, cache, [&f](BindingEntry &e) {
            if (e.m_active)
                f(e);
        });
    }
    // Every entry of the signal, active or not, in list order (digital signals also
    // serve entries of the current or a held level).
    template<class F> void forEachEntry(int signalNumber, F &&f)
    {
        BindingCache cache;
        forEachOf(signalNumber, cache, f);
    }
    template<class F> void forEachEntry(int signalNumber, BindingCache &cache, F &&f)
    {
        forEachOf(signalNumber, cache, f);
    }
    // Digital rule: active, or on the current level, or on a held level.
    bool servesDigital(const BindingEntry &entry) const;
    bool hasActive(int signalNumber) const;
    // Asks for the memory a lookup of the signal's entries starts with, ahead of a bind
    // or an unbind that is likely to come.
    void prefetch(int signalNumber) const { m_index.prefetch(signalNumber); }

    BindingRange entries() const { return BindingRange(m_head, m_count); }
    int count() const { return m_count; }

private:
    // The signal's entries in list order. Should f unbind anything after all, the walk
    // stops there instead of touching a freed entry.
    template<class F> void forEachOf(int signalNumber, BindingCache &cache, F &&f)
    {
        if (cache.layout != m_layout || cache.signalNumber != signalNumber)
            fillCache(signalNumber, cache);
        const int n = cache.count;
        if (n <= 0)
            return;
        BindingEntry *const a = cache.first[0];
        BindingEntry *const b = cache.first[1];
        const quint64 removals = m_removals;
#if defined(__GNUC__) || defined(__clang__)
        if (b)
            __builtin_prefetch(b);  // its cache line arrives while the first element is served
#endif
        f(*a);
        if (!b || removals != m_removals)
            return;
        f(*b);
        if (n <= 2 || removals != m_removals)
            return;
        const std::vector<BindingEntry *> *rest = m_index.more(signalNumber);
        for (size_t i = 0; rest && i + 2 < size_t(n) && i < rest->size() && removals == m_removals; ++i)
            f(*(*rest)[i]);
    }
    BindingEntry &append(const QString &name, int level, int signal, int kind);
    void remove(BindingEntry *entry);
    void fillCache(int signalNumber, BindingCache &cache) const;
    void newLayout();
    template<class P> void removeIf(P pred);
    void subscribe(int signalNumber);
    void send(char sub, int signalNumber);
    void activate(BindingEntry &entry);
    LevelEntry startingLevel(int level, const QString &name) const;
    // The element path and the movie variables of an entry, from its name, kind and level.
    static void setElementVariables(BindingEntry &entry);

    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    MoviePlayer *m_player = nullptr;
    SystemStatus *m_status = nullptr;
    FlashSignalPort *m_port = nullptr;

    BindingPool m_pool;
    BindingEntry *m_head = nullptr;
    BindingEntry *m_tail = nullptr;
    int m_count = 0;
    quint64 m_removals = 0;
    quint64 m_layout = 0;    // set by the constructor, renewed by every bind and unbind
    SignalIndex m_index{m_pool};
    std::vector<LevelEntry> m_levels;
};
