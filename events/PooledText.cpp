/*
 * Interns texts in a process-wide hash of reference-counted entries. assign finds or creates the
 * entry for a non-empty text and counts one reference; retain adds one, and release drops one and
 * deletes the entry at zero. An empty text holds no entry, and str then returns one shared empty
 * string.
 */
#include "events/PooledText.h"

#include <QHash>

struct PooledText::Entry
{
    QString text;
    quint32 refs = 0;
};

namespace {

QHash<QString, PooledText::Entry *> &pool()
{
    // Never destroyed: records freed during program exit still find it.
    static auto *entries = new QHash<QString, PooledText::Entry *>();
    return *entries;
}

const QString &emptyText()
{
    static const QString empty;
    return empty;
}

} // namespace

const QString &PooledText::str() const { return m_entry ? m_entry->text : emptyText(); }

int PooledText::poolSize() { return int(pool().size()); }

void PooledText::assign(const QString &text)
{
    m_entry = nullptr;
    if (text.isEmpty())
        return;
    auto &entries = pool();
    auto it = entries.find(text);
    if (it == entries.end()) {
        auto *entry = new Entry{text, 0};
        // The hash key is the entry's own text.
        it = entries.insert(entry->text, entry);
    }
    m_entry = it.value();
    ++m_entry->refs;
}

void PooledText::retain()
{
    if (m_entry)
        ++m_entry->refs;
}

void PooledText::release()
{
    if (!m_entry)
        return;
    if (--m_entry->refs == 0) {
        pool().remove(m_entry->text);
        delete m_entry;
    }
    m_entry = nullptr;
}
