#pragma once

#include <QString>

#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

class ClientLog;
class FlashSignalPort;
class MessageReader;
class MoviePlayer;
class PackageSender;
class SystemStatus;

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
class BindingEntry
{
public:
    enum Kind {
        ServerElement = 0,   // announced by the server ('W','F') for the current level
        MovieElement = 1,    // announced by the movie on a level below 99
        OverlayElement = 2,  // announced by the movie on level 99 or above
        HeldServerElement = 3, // a server element kept for a held level
        AlarmEntry = 4       // an alarm list entry (level 99, no element)
    };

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

    // Display state, kept by the signal code.
    int lastCode = -1;         // last display code written; -1 none yet
    bool unitSent = false;     // unit written since the level was last (re)loaded
    bool unitInValue = false;  // the unit goes into the value text

private:
    friend class FlashLevels;
    QString m_name;
    int m_level = -1;
    int m_signal = -1;
    int m_kind = MovieElement;
    bool m_active = true;
    QString m_path, m_valueVar, m_unitVar, m_codeVar, m_stateVar;
    std::list<BindingEntry>::iterator m_self;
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
        const auto it = m_bySignal.find(signalNumber);
        if (it == m_bySignal.end())
            return;
        const std::vector<BindingEntry *> &v = it->second;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i]->m_active)
                f(*v[i]);
        }
    }
    // Every entry of the signal, active or not, in list order (digital signals also
    // serve entries of the current or a held level).
    template<class F> void forEachEntry(int signalNumber, F &&f)
    {
        const auto it = m_bySignal.find(signalNumber);
        if (it == m_bySignal.end())
            return;
        const std::vector<BindingEntry *> &v = it->second;
        for (size_t i = 0; i < v.size(); ++i)
            f(*v[i]);
    }
    // Digital rule: active, or on the current level, or on a held level.
    bool servesDigital(const BindingEntry &entry) const;
    bool hasActive(int signalNumber) const;

    const std::list<BindingEntry> &entries() const { return m_list; }
    int count() const { return int(m_list.size()); }
    // Changes whenever an entry is added or removed, and differs between instances: the
    // signal code keeps the entries of a signal between updates while it stays the same.
    quint64 generation() const { return m_generation; }

private:
    BindingEntry &append(const QString &name, int level, int signal, int kind);
    void remove(BindingEntry *entry);
    template<class P> void removeIf(P pred);
    void subscribe(int signalNumber);
    void send(char sub, int signalNumber);
    void activate(BindingEntry &entry);
    LevelEntry startingLevel(int level, const QString &name) const;

    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    MoviePlayer *m_player = nullptr;
    SystemStatus *m_status = nullptr;
    FlashSignalPort *m_port = nullptr;

    std::list<BindingEntry> m_list;
    // Entries by signal number, each vector in list order. Vectors are never erased
    // (except by a full clear) so references to them stay valid while iterating.
    std::unordered_map<int, std::vector<BindingEntry *>> m_bySignal;
    std::vector<LevelEntry> m_levels;
    static quint64 nextGeneration()
    {
        static quint64 counter = 0;
        return ++counter;
    }
    quint64 m_generation = nextGeneration();
};
