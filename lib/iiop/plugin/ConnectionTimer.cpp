/*
 * Runs one background thread that sweeps idle references and then idle connections, sleeping on a
 * condition variable between rounds. Starting first stops any earlier thread, so the shared
 * variables are set while none runs. Stopping clears the flag under the lock, wakes the sleeper
 * and joins it, so it must not be called from the timer thread itself.
 */
#include "plugin/ConnectionTimer.hpp"

#include "plugin/OwnConnection.hpp"
#include "plugin/SPConnList.hpp"

#include <prcvar.h>
#include <prinit.h>
#include <prlock.h>
#include <prthread.h>

#include <algorithm>
#include <ctime>

namespace {

// Guards running and wakes the sleeping thread; the thread's table is read only by it.
PRLock* timerLock = nullptr;
PRCondVar* timerWake = nullptr;
PRThread* timerThread = nullptr;
bool running = false;
SPConnList* const* timerTable = nullptr;

}  // namespace

void gateway::sweepConnections(SPConnList& table)
{
    const std::time_t now = std::time(nullptr);
    try {
        table.forEachQueue([now](SPConnectionQueue& q) { q.clobberOldConns(now); });
        // After the references: the connections of those dropped go with them.
        gateway::sweepOwnConnections(now, std::min<long>(CONNECTION_TIMEOUT, gateway::kMaxIdleSeconds));
    } catch (...) {
        // A failed sweep is tried again at the next wake-up.
    }
}

extern "C" void ConnectionTimerThread(void*)
{
    PR_Lock(timerLock);
    while (running) {
        PR_WaitCondVar(timerWake, PR_SecondsToInterval(10));
        if (!running)
            break;
        // Sweeps run without the lock, so a stop can clear the flag meanwhile; the loop tests it
        // again before sleeping, and that wake-up is not lost.
        PR_Unlock(timerLock);
        if (SPConnList* table = *timerTable)
            gateway::sweepConnections(*table);
        PR_Lock(timerLock);
    }
    PR_Unlock(timerLock);
}

bool gateway::startConnectionTimer(SPConnList* const* table)
{
    if (!PR_Initialized())
        PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 256);
    if (timerLock == nullptr) {
        timerLock = PR_NewLock();
        timerWake = timerLock ? PR_NewCondVar(timerLock) : nullptr;
        if (timerWake == nullptr)
            return false;
    }
    stopConnectionTimer();
    timerTable = table;
    // Set before the thread exists, since a thread that found it false would end at once.
    running = true;
    timerThread = PR_CreateThread(PR_USER_THREAD, ConnectionTimerThread, nullptr,
                                  PR_PRIORITY_NORMAL, PR_GLOBAL_THREAD, PR_JOINABLE_THREAD, 0);
    if (timerThread == nullptr) {
        running = false;
        return false;
    }
    return true;
}

void gateway::stopConnectionTimer()
{
    if (timerLock == nullptr || timerThread == nullptr)
        return;
    PR_Lock(timerLock);
    running = false;
    PR_NotifyAllCondVar(timerWake);
    // The thread needs this lock to leave its loop, so joining while holding it would deadlock.
    PR_Unlock(timerLock);
    PR_JoinThread(timerThread);
    timerThread = nullptr;
}
