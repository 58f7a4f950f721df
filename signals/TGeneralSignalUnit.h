#pragma once

#include "signals/TIdUnit.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

class ClientLog;
class SignalLists;

// The four signal kinds mirrored from the server's configuration.
enum class SignalKind : int { Analog = 0, Digital = 1, Control = 2, AOutput = 3 };
inline constexpr int SignalKindCount = 4;

// Base of every signal record (TASignal, TDSignal, Control, AOutput): its identifier,
// its position in its list (the 16-bit index the server uses in every message about
// it) and whether a definition has arrived for it.
class TGeneralSignal
{
public:
    virtual ~TGeneralSignal() = default;

    TId id;
    int index = -1;
    bool defined = false;

    // A definition arrived for this already defined signal: kinds with a cached
    // display (analog, digital) mark it for a full refresh on the next update.
    virtual void requestFullRefresh() {}

protected:
    TGeneralSignal() = default;
    TGeneralSignal(const TGeneralSignal &) = default;
    TGeneralSignal &operator=(const TGeneralSignal &) = default;
};

// The loading bookkeeping shared by the four lists: expected count (from the kind's
// 'n' sub-message), definitions received, loaded flag and the loading indicator.
// SignalList<T> below holds the records; a kind derives from SignalList<ItsRecord>
// and adds its message handlers.
class SignalListBase
{
public:
    SignalListBase(SignalKind kind, QString addLogText);
    virtual ~SignalListBase();
    SignalListBase(const SignalListBase &) = delete;
    SignalListBase &operator=(const SignalListBase &) = delete;

    SignalKind kind() const { return m_kind; }
    virtual int size() const = 0;
    virtual TGeneralSignal *generalAt(int index) const = 0;

    int expectedCount() const { return m_expected; }
    int receivedCount() const { return m_received; }
    bool loaded() const { return m_loaded; }

    // Data unload (link loss, schema change): the kind's records are freed (after
    // aboutToClear), its counts and loaded flag cleared, and a raised loading
    // indicator lowered.
    void unload();

    SignalLists *lists() const { return m_lists; }

protected:
    // Hooks for the kinds. aboutToClear runs before the records are freed by a new
    // 'n' or an unload (controls close their dialogs with notification here);
    // clearRecords frees them.
    virtual void aboutToClear() {}
    virtual void clearRecords() = 0;

    // Called by SignalList<T>: after the records were replaced by count placeholders,
    // and after a definition was stored.
    void loadingBegun(int count);
    void definitionAccepted(const TGeneralSignal &signal);
    // Level-2 log line, built only when the log is that verbose.
    void debugLog(const QString &text) const;
    bool debugEnabled() const;

private:
    friend class SignalLists;
    void markLoaded();
    void lowerIndicator();

    SignalKind m_kind;
    QString m_addLogText;
    SignalLists *m_lists = nullptr;
    int m_expected = 0;
    int m_received = 0;
    bool m_loaded = false;
    bool m_indicatorRaised = false;
};

// The ordered list of one kind. A signal's position is its index: finding the signal
// of a value update is one bounds check and one array access, no allocation.
// Records are held by pointer, so a record's address stays valid while it is in
// the list (dialogs and bindings may keep it), including across deletions of others.
template <class T>
class SignalList : public SignalListBase
{
    static_assert(std::is_base_of_v<TGeneralSignal, T>, "signal records derive from TGeneralSignal");

public:
    using Records = std::vector<std::unique_ptr<T>>;

    SignalList(SignalKind kind, QString addLogText) : SignalListBase(kind, std::move(addLogText)) {}
    ~SignalList() override = default;

    int size() const override { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }

    // The signal at index, nullptr when the index is not in the list.
    T *at(int index) const noexcept
    {
        return unsigned(index) < m_items.size() ? m_items[size_t(index)].get() : nullptr;
    }
    TGeneralSignal *generalAt(int index) const override { return at(index); }

    // The first signal with this number (the lowest index), nullptr if none.
    T *withNumber(qint32 number) const
    {
        if (number == TId().number) {
            // Placeholders not yet defined carry the default number: not indexed.
            for (const auto &s : m_items)
                if (s->id.number == number)
                    return s.get();
            return nullptr;
        }
        const auto &index = numberIndex();
        const auto it = index.find(number);
        return it == index.end() ? nullptr : it->second.front();
    }
    // Every signal with this number, in index order (a copy: the caller may change
    // the list while it goes through them).
    std::vector<T *> allWithNumber(qint32 number) const
    {
        if (number == TId().number) {
            std::vector<T *> out;
            for (const auto &s : m_items)
                if (s->id.number == number)
                    out.push_back(s.get());
            return out;
        }
        const auto &index = numberIndex();
        const auto it = index.find(number);
        return it == index.end() ? std::vector<T *>() : it->second;
    }
    int indexOfNumber(qint32 number) const
    {
        const T *s = withNumber(number);
        return s ? s->index : -1;
    }

    typename Records::const_iterator begin() const { return m_items.begin(); }
    typename Records::const_iterator end() const { return m_items.end(); }

    // The kind's 'n' sub-message: the list is emptied and refilled with count
    // undefined placeholders (T's default state) with indexes 0..count-1; the received
    // count restarts at 0. A count above 0 raises the loading indicator, a count of 0
    // marks the kind loaded at once. Pass the count as read unsigned; a negative
    // count is taken as 0.
    void startLoading(int count)
    {
        aboutToClear();
        m_items.clear();
        const int n = count > 0 ? count : 0;
        m_items.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            appendRecord();
        m_byNumberValid = false;
        loadingBegun(n);
    }

    // A definition sub-message for index, already parsed. Below the list length it
    // fills the placeholder there, unless that signal is already defined (then it is
    // only marked for a full refresh); equal to the length it appends a new signal;
    // beyond it (or negative) it is ignored. An accepted definition is applied by
    // fill(T&), marked defined, counted and logged; reaching the expected count marks
    // the kind loaded. Returns the defined signal, or nullptr when ignored.
    template <class Fill>
    T *define(int index, Fill &&fill)
    {
        const int n = size();
        if (index < 0 || index > n)
            return nullptr;
        if (index < n && m_items[size_t(index)]->defined) {
            m_items[size_t(index)]->requestFullRefresh();
            return nullptr;
        }
        T *s = index == n ? appendRecord() : m_items[size_t(index)].get();
        std::forward<Fill>(fill)(*s);
        s->index = index;
        s->defined = true;
        m_byNumberValid = false;
        definitionAccepted(*s);
        return s;
    }

    // Appends a new record (T's default state, not defined) at index size().
    T *append()
    {
        m_byNumberValid = false;
        return appendRecord();
    }

    // The kind's 'd' sub-message: frees the signal at index and renumbers every
    // following signal to its new position. False when the index is not in the list.
    bool remove(int index)
    {
        if (unsigned(index) >= m_items.size())
            return false;
        aboutToRemove(*m_items[size_t(index)]);
        m_items.erase(m_items.begin() + index);
        for (size_t i = size_t(index); i < m_items.size(); ++i)
            m_items[i]->index = int(i);
        m_byNumberValid = false;
        return true;
    }

protected:
    // Runs before the signal at its index is freed by remove().
    virtual void aboutToRemove(T &) {}
    void clearRecords() override
    {
        m_items.clear();
        m_byNumberValid = false;
    }

private:
    // Signal number -> its signals in index order, rebuilt after the list changed. A
    // schema binds each signal's elements one by one while its definitions arrive:
    // looking every one up by scanning the list made that quadratic.
    const std::unordered_map<qint32, std::vector<T *>> &numberIndex() const
    {
        if (!m_byNumberValid) {
            m_byNumber.clear();
            m_byNumber.reserve(m_items.size());
            for (const auto &s : m_items)
                if (s->id.number != TId().number)
                    m_byNumber[s->id.number].push_back(s.get());
            m_byNumberValid = true;
        }
        return m_byNumber;
    }

    T *appendRecord()
    {
        auto s = std::make_unique<T>();
        s->index = int(m_items.size());
        m_items.push_back(std::move(s));
        return m_items.back().get();
    }

    Records m_items;
    mutable std::unordered_map<qint32, std::vector<T *>> m_byNumber;
    mutable bool m_byNumberValid = false;
};

// The four kinds together: their loaded flags make dataReady, which the binding code
// waits for to activate the current level; the loading indicator of the main window
// follows the kinds' pending loads. Each kind's list attaches itself here.
class SignalLists : public QObject
{
    Q_OBJECT
public:
    explicit SignalLists(ClientLog *log = nullptr, QObject *parent = nullptr);
    ~SignalLists() override;

    void attach(SignalListBase &list);
    void detach(SignalListBase &list);
    SignalListBase *list(SignalKind kind) const { return m_lists[size_t(kind)]; }

    bool loaded(SignalKind kind) const
    {
        const SignalListBase *l = list(kind);
        return l && l->loaded();
    }
    // All four kinds are attached and loaded.
    bool dataReady() const { return m_dataReady; }

    // Data unload: dataReady and every loaded flag cleared, every list emptied.
    // Controls go first (their dialogs show digital signals), then digital signals,
    // analog signals and analog outputs.
    void unload();

    ClientLog *log() const { return m_log; }

Q_SIGNALS:
    // The last of the four kinds became loaded (activate the current level's
    // bindings). Emitted again when a reloaded kind completes.
    void dataReadyReached();
    // A kind started waiting for definitions / finished (or was unloaded while
    // waiting). Every loadingStarted is followed by exactly one loadingFinished.
    void loadingStarted();
    void loadingFinished();

private:
    friend class SignalListBase;
    void kindLoaded();
    void kindRestarted() { m_dataReady = false; }

    ClientLog *m_log;
    std::array<SignalListBase *, SignalKindCount> m_lists{};
    bool m_dataReady = false;
};
