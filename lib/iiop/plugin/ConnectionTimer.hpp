// The native thread that drops pooled service references idle longer than
// CONNECTION_TIMEOUT, waking every 10 seconds.
#ifndef ZEB_LIB_IIOP_CONNECTIONTIMER_HPP
#define ZEB_LIB_IIOP_CONNECTIONTIMER_HPP

class SPConnList;

// Body of the timer thread; sweeps the table given to startConnectionTimer.
extern "C" void ConnectionTimerThread(void* arg);

namespace gateway {

// Starts the timer thread (global scope, joinable) over *table, which must outlive it
// until stopConnectionTimer returns. False when the thread could not be made.
bool startConnectionTimer(SPConnList* const* table);

// Ends the timer thread: wakes it from its sleep and waits until it has left the table,
// so the caller may delete the table afterwards. Does nothing when none runs.
void stopConnectionTimer();

// One sweep over every connection of the table (what each wake-up does).
void sweepConnections(SPConnList& table);

}  // namespace gateway

#endif
