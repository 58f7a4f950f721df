/*
 * Keeps hooks in a vector sorted by step and runs them in that order up to a chosen step. Each
 * hook's error is caught and logged so the reset goes on, and the "Applet data unload" line is
 * written once per run.
 */
#include "link/LinkLossReset.h"

#include "app/ClientLog.h"

#include <algorithm>

int LinkLossReset::add(LinkLossStep step, const QString &name, Hook hook)
{
    const int id = m_nextId++;
    // upper_bound places the new entry after every entry of the same step: with steps 0,1,1,3, a
    // new step-1 hook lands at index 3.
    auto pos = std::upper_bound(m_entries.begin(), m_entries.end(), step,
                                [](LinkLossStep s, const Entry &e) { return int(s) < int(e.step); });
    m_entries.insert(pos, Entry{id, step, name, std::move(hook)});
    return id;
}

void LinkLossReset::remove(int id)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; }),
                    m_entries.end());
}

void LinkLossReset::runThrough(LinkLossStep last)
{
    // A hook may register or remove hooks; the reset runs the list as it was.
    const std::vector<Entry> entries = m_entries;
    bool unloadLogged = false;
    for (const Entry &e : entries) {
        if (int(e.step) > int(last))
            break;
        // Logged just before the first hook past DataReadyFlags, that is, before any unload step.
        if (!unloadLogged && int(e.step) > int(LinkLossStep::DataReadyFlags)) {
            m_log.log(1, QStringLiteral("Applet data unload"));
            unloadLogged = true;
        }
        try {
            if (e.hook)
                e.hook();
        } catch (const std::exception &ex) {
            m_log.log(0, QStringLiteral("EXCEPT #LL%1 %2: %3")
                             .arg(int(e.step), 2, 10, QLatin1Char('0'))
                             .arg(e.name, QString::fromUtf8(ex.what())));
        } catch (...) {
            m_log.log(0, QStringLiteral("EXCEPT #LL%1 %2: unknown error")
                             .arg(int(e.step), 2, 10, QLatin1Char('0'))
                             .arg(e.name));
        }
    }
    // No hook past DataReadyFlags ran, so the line comes after whatever did run.
    if (!unloadLogged)
        m_log.log(1, QStringLiteral("Applet data unload"));
}

QStringList LinkLossReset::hookNames() const
{
    QStringList names;
    for (const Entry &e : m_entries)
        names << QStringLiteral("%1:%2").arg(int(e.step)).arg(e.name);
    return names;
}
