#pragma once

#include <QString>

// A text shared by every event record that carries the same words. Event lists hold
// hundreds of thousands of records whose station, bay, name, unit and status texts
// repeat; each record keeps one pointer per text instead of its own copy. Texts are
// pooled per process, counted, and dropped from the pool when the last record that
// uses them goes. Event lists live on the user-interface thread only; so does the pool.
class PooledText
{
public:
    PooledText() = default;
    PooledText(const QString &text) { assign(text); }   // NOLINT: texts convert freely
    PooledText(const char *latin1) { assign(QString::fromLatin1(latin1)); }
    PooledText(const PooledText &other) : m_entry(other.m_entry) { retain(); }
    PooledText(PooledText &&other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
    ~PooledText() { release(); }
    PooledText &operator=(const PooledText &other)
    {
        if (other.m_entry != m_entry) {
            release();
            m_entry = other.m_entry;
            retain();
        }
        return *this;
    }
    PooledText &operator=(PooledText &&other) noexcept
    {
        if (this != &other) {
            release();
            m_entry = other.m_entry;
            other.m_entry = nullptr;
        }
        return *this;
    }
    PooledText &operator=(const QString &text)
    {
        release();
        assign(text);
        return *this;
    }

    const QString &str() const;
    operator const QString &() const { return str(); }   // NOLINT
    bool isEmpty() const { return m_entry == nullptr; }
    bool operator==(const PooledText &other) const { return m_entry == other.m_entry; }
    bool operator==(const QString &other) const { return str() == other; }

    // Distinct texts in the pool (diagnostics and tests).
    static int poolSize();

    struct Entry;

private:
    void assign(const QString &text);
    void retain();
    void release();

    Entry *m_entry = nullptr;
};
