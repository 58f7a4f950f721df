#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One background thread that runs posted jobs one after the other, in the order they
// were posted. The thread starts with the first job and ends with the object (after
// the jobs already posted).
//
// The trend chart builds its pyramids here while a long table loads on the
// user-interface thread: the second core takes the blocks of samples already stored.
//
//   worker.post([&] { ... });   // runs on the worker thread
//   worker.wait();              // every job posted so far has run
//
// busy() and wait() cost one atomic load when nothing is pending.
class SerialWorker
{
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // Blocks until every job posted so far has run.
    void wait()
    {
        if (m_pending.load(std::memory_order_acquire) != 0)
            waitSlow();
    }
    bool busy() const { return m_pending.load(std::memory_order_acquire) != 0; }

private:
    void run();
    void waitSlow();

    std::mutex m_mutex;
    std::condition_variable m_jobPosted;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    std::atomic<int> m_pending{0};   // posted and not finished
    bool m_stop = false;
    std::thread m_thread;
};
