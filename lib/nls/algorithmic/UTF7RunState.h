// The state of a base64 run in a UTF-7 or modified UTF-7 decoder. A call that stops
// inside a run (for lack of output space, or at the end of its source) keeps the run
// here, and the next call continues it from the first unconsumed byte; only a byte
// that ends the run closes it. Reset drops it, for a new text.
#ifndef NLS_UTF7RUNSTATE_H
#define NLS_UTF7RUNSTATE_H

struct UTF7RunState {
    int shifted;            // 1 while a base64 run is open
    int first;              // no base64 character read since the run opened
    int wroteOne;           // the run has written a unit
    unsigned int bits;      // bits read but not yet written, in the low bitCount bits
    unsigned int bitCount;  // below 16
};

#endif
