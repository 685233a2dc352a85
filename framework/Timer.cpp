// Periodic timer: a dedicated thread calls the application's Timer() every period.
// A thread rather than a signal handler, because the tick prints and changes game state,
// which a signal handler may not do safely. Deadlines are absolute, so periods do not drift.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/valtorinque.h"

uintptr_t Timer_ID = 0;

namespace {

struct TimerThread {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

TimerThread* timerThread = nullptr;

void RunTicks(TimerThread* state, std::chrono::nanoseconds period) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + period;
    std::unique_lock lock(state->mutex);
    while (true) {
        if (state->wake.wait_until(lock, deadline, [state] { return state->stop; })) return;
        lock.unlock();
        Timer_Timer();
        lock.lock();
        deadline += period;
        // After a long stall (a debugger, a suspended process) skip the missed ticks
        // instead of firing them in a burst.
        const auto now = Clock::now();
        if (deadline + 10 * period < now) deadline = now + period;
    }
}

}  // namespace

void Timer_Create(uint32_t seconds, uint32_t fraction) {
    if (timerThread) return;
    auto period = std::chrono::seconds(seconds) + std::chrono::nanoseconds(fraction);
    if (period <= std::chrono::nanoseconds::zero()) return;
    timerThread = new TimerThread;
    timerThread->thread = std::thread(RunTicks, timerThread, period);
    Timer_ID = reinterpret_cast<uintptr_t>(timerThread);
}

void Timer_Timer() { Timer(); }

void Timer_Delay(uint32_t, uint32_t) {}

// Stops and joins the thread: no tick starts after this returns, and a tick in
// progress has finished.
void Timer_Destroy() {
    if (!timerThread) return;
    {
        std::lock_guard lock(timerThread->mutex);
        timerThread->stop = true;
    }
    timerThread->wake.notify_all();
    if (timerThread->thread.get_id() == std::this_thread::get_id()) {
        // Called from a tick: the thread ends after it; its small state is left to it.
        timerThread->thread.detach();
    } else {
        timerThread->thread.join();
        delete timerThread;
    }
    timerThread = nullptr;
    Timer_ID = 0;
}
