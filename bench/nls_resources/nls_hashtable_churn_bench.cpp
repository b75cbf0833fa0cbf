// Hashtable under churn, side by side with std::unordered_map in one run: a table of
// KEYS live LongKeys, then CYCLES rounds of "remove the oldest key, put a new one", so
// the live count stays at KEYS while removed slots keep accumulating. Prints the mean
// time of one remove+put over each tenth of the rounds (the last tenth is the steady
// state) and the ratio to std::unordered_map doing the same rounds.
// Usage: nls_hashtable_churn_bench [keys=100000] [cycles=1000000]
#include "resources/Hashtable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void* valueOf(int n)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n) + 1);
}

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Mean microseconds of one round, for each tenth of the rounds.
std::vector<double> churnHashtable(int keys, int cycles)
{
    Hashtable table(1, nullptr);  // owns its keys
    for (int i = 0; i < keys; ++i)
        table.put(new LongKey(i), valueOf(i));
    std::vector<double> tenths;
    const int step = cycles / 10;
    for (int t = 0; t < 10; ++t) {
        const Clock::time_point start = Clock::now();
        for (int c = t * step; c < (t + 1) * step; ++c) {
            table.remove(LongKey(c));
            table.put(new LongKey(c + keys), valueOf(c + keys));
        }
        tenths.push_back(microseconds(Clock::now() - start) / step);
    }
    if (table.count() != keys || table.get(LongKey(cycles / 10 * 10 + keys - 1)) == nullptr) {
        std::fprintf(stderr, "hashtable lost entries\n");
        std::exit(1);
    }
    return tenths;
}

std::vector<double> churnUnorderedMap(int keys, int cycles)
{
    std::unordered_map<int, void*> map;
    for (int i = 0; i < keys; ++i)
        map.emplace(i, valueOf(i));
    std::vector<double> tenths;
    const int step = cycles / 10;
    for (int t = 0; t < 10; ++t) {
        const Clock::time_point start = Clock::now();
        for (int c = t * step; c < (t + 1) * step; ++c) {
            map.erase(c);
            map.emplace(c + keys, valueOf(c + keys));
        }
        tenths.push_back(microseconds(Clock::now() - start) / step);
    }
    return tenths;
}

}  // namespace

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 1000000;
    if (keys < 1 || cycles < 10) {
        std::fprintf(stderr, "usage: nls_hashtable_churn_bench [keys>0] [cycles>=10]\n");
        return 2;
    }
    const std::vector<double> ours = churnHashtable(keys, cycles);
    const std::vector<double> map = churnUnorderedMap(keys, cycles);
    std::printf("remove+put at %d live keys, %d rounds: microseconds per round\n", keys, cycles);
    std::printf("%-8s %12s %14s %8s\n", "tenth", "Hashtable", "unordered_map", "ratio");
    for (size_t t = 0; t < ours.size(); ++t)
        std::printf("%-8zu %12.3f %14.3f %8.2f\n", t + 1, ours[t], map[t], ours[t] / map[t]);
    return 0;
}
