/* One result of encoding detection. Usable from C. */
#ifndef NLS_NLSAUTODETECTRESULT_H
#define NLS_NLSAUTODETECTRESULT_H

typedef struct _NLS_AUTO_DETECT_RESULT {
    const char* encoding;   /* encoding name: a constant string of the library */
    unsigned int score;     /* how much of the buffer showed the encoding */
    unsigned int reserved;  /* the detection functions leave it untouched */
    int invalid;            /* 0: valid; otherwise the bytes ruled the encoding out */
} _NLS_AUTO_DETECT_RESULT;

#endif
