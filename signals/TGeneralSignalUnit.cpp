/*
 * Keeps the loading state of each signal kind and joins the four kinds into one readiness flag. A
 * kind's list attaches itself to SignalLists in the slot for its kind. loadingBegun records the
 * expected count, and definitionAccepted counts definitions until that count is met. markLoaded
 * then lowers the loading indicator and calls kindLoaded, which emits dataReadyReached once all
 * four slots hold loaded lists. Restarting, unloading or detaching any kind clears dataReady. Each
 * side clears the other's back-pointer when it is destroyed.
 */
#include "signals/TGeneralSignalUnit.h"

#include "app/ClientLog.h"

// ---------------------------------------------------------------------------
// SignalListBase

SignalListBase::SignalListBase(SignalKind kind, QString addLogText)
    : m_kind(kind), m_addLogText(std::move(addLogText))
{
}

SignalListBase::~SignalListBase()
{
    // Without this, SignalLists would keep a dangling pointer in this kind's slot.
    if (m_lists)
        m_lists->detach(*this);
}

bool SignalListBase::debugEnabled() const
{
    return m_lists && m_lists->log() && m_lists->log()->enabled(ClientLog::Debug);
}

void SignalListBase::debugLog(const QString &text) const
{
    if (debugEnabled())
        m_lists->log()->log(ClientLog::Debug, text);
}

void SignalListBase::loadingBegun(int count)
{
    m_expected = count;
    m_received = 0;
    m_loaded = false;
    if (m_lists)
        m_lists->kindRestarted();
    if (count > 0) {
        // One raise per pending load of this kind: a repeated 'n' before the first
        // load completed must not leave the indicator raised for good.
        if (!m_indicatorRaised) {
            m_indicatorRaised = true;
            if (m_lists)
                Q_EMIT m_lists->loadingStarted();
        }
    } else {
        markLoaded();
    }
}

void SignalListBase::definitionAccepted(const TGeneralSignal &signal)
{
    ++m_received;
    if (debugEnabled())
        debugLog(m_addLogText + QString::number(signal.index) + QLatin1Char(' ') + QString::number(signal.id.number));
    // Only the exact count marks the kind loaded. Definitions past it, which append signals, leave
    // the flag as it stands.
    if (m_received == m_expected)
        markLoaded();
}

void SignalListBase::markLoaded()
{
    m_loaded = true;
    lowerIndicator();
    if (m_lists)
        m_lists->kindLoaded();
}

void SignalListBase::lowerIndicator()
{
    // The early return keeps every loadingStarted matched by exactly one loadingFinished, even
    // when unload follows a completed load.
    if (!m_indicatorRaised)
        return;
    m_indicatorRaised = false;
    if (m_lists)
        Q_EMIT m_lists->loadingFinished();
}

void SignalListBase::unload()
{
    aboutToClear();
    clearRecords();
    m_expected = 0;
    m_received = 0;
    m_loaded = false;
    if (m_lists)
        m_lists->kindRestarted();
    lowerIndicator();
}

// ---------------------------------------------------------------------------
// SignalLists

SignalLists::SignalLists(ClientLog *log, QObject *parent) : QObject(parent), m_log(log) {}

SignalLists::~SignalLists()
{
    for (SignalListBase *l : m_lists)
        if (l)
            l->m_lists = nullptr;
}

void SignalLists::attach(SignalListBase &list)
{
    // There is one slot per kind. A second list of the same kind replaces the first and clears
    // that list's back-pointer.
    SignalListBase *&slot = m_lists[size_t(list.kind())];
    if (slot == &list)
        return;
    if (slot)
        slot->m_lists = nullptr;
    // A list is held by at most one SignalLists, so it leaves its old owner first.
    if (list.m_lists)
        list.m_lists->detach(list);
    slot = &list;
    list.m_lists = this;
}

void SignalLists::detach(SignalListBase &list)
{
    SignalListBase *&slot = m_lists[size_t(list.kind())];
    // Only the list that holds the slot is removed, so detaching a list that was already replaced
    // leaves the newcomer attached.
    if (slot == &list) {
        slot = nullptr;
        list.m_lists = nullptr;
        m_dataReady = false;
    }
}

void SignalLists::kindLoaded()
{
    // An empty slot or any unloaded kind stops the check. For example, if three kinds are loaded
    // and the controls are still waiting, nothing is emitted.
    for (const SignalListBase *l : m_lists)
        if (!l || !l->loaded())
            return;
    m_dataReady = true;
    Q_EMIT dataReadyReached();
}

void SignalLists::unload()
{
    m_dataReady = false;
    for (SignalKind k : {SignalKind::Control, SignalKind::Digital, SignalKind::Analog, SignalKind::AOutput})
        if (SignalListBase *l = list(k))
            l->unload();
}
