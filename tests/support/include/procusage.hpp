// What a running process has used so far, read from /proc: CPU time, resident memory
// and the times its threads went to sleep. Tests compare two readings taken a few
// seconds apart (busy waiting shows as CPU time or as wake-ups, not as a wrong answer).
#pragma once

#include <sys/types.h>

namespace zebtest {

struct ProcessUsage {
    bool valid = false;          // the process was there to be read
    double cpuSeconds = 0;       // user + system time of all its threads
    long residentKiB = 0;        // VmRSS
    long voluntarySwitches = 0;  // sleeps of all its threads (voluntary context switches)
};

ProcessUsage processUsage(pid_t pid);

}  // namespace zebtest
