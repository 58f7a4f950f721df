#pragma once

#include <QElapsedTimer>

// Elapsed-time meter used to throttle list refreshes: hasElapsed(ms) is true, and
// restarts the meter, when more than ms milliseconds have passed since the last start.
class MTimer
{
public:
    MTimer() { m_timer.start(); }
    void start() { m_timer.restart(); }
    qint64 elapsed() const { return m_timer.elapsed(); }
    bool hasElapsed(qint64 ms)
    {
        if (m_timer.elapsed() <= ms)
            return false;
        m_timer.restart();
        return true;
    }

private:
    QElapsedTimer m_timer;
};
