/*
 * Runs the worker thread loop. post queues a job and raises m_pending under the mutex. run takes
 * jobs one at a time and releases the lock while each runs. When the last pending job finishes, it
 * wakes waitSlow.
 */
#include "tables/SerialWorker.h"

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so run cannot miss it between its predicate check and its wait.
        m_stop = true;
    }
    m_jobPosted.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_pending.fetch_add(1, std::memory_order_release);
        // The thread starts with the first post, inside the lock, so only one is ever created.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_jobPosted.notify_one();
}

void SerialWorker::waitSlow()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.load(std::memory_order_acquire) == 0; });
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_jobPosted.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        // After a stop the queue is still drained; run returns only when stopping and empty.
        if (m_jobs.empty())
            return;   // stopping, nothing left
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        // The job's captures are released before the count drops and waiters are woken.
        job = nullptr;
        lock.lock();
        // fetch_sub returns the prior value: 1 means this was the last pending job.
        if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_idle.notify_all();
    }
}
