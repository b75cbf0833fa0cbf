/* nlsrecode FROM TO: converts standard input from encoding FROM to encoding TO with the
 * encoding library and writes the bytes to standard output. Built against an
 * installation with
 *     cc nlsrecode.c $(pkg-config --cflags --libs zebnls)
 * and run, for example, as
 *     printf 'caf\303\251' | ./nlsrecode UTF-8 ISO_8859-1:1987
 * Exit status: 0 converted, 1 unreadable input or no conversion, 2 usage. */
#include "NLSEncoding.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole of standard input in a malloc buffer (*length bytes), or NULL. */
static unsigned char* readInput(unsigned* length)
{
    size_t size = 0, capacity = 4096;
    unsigned char* data = malloc(capacity);
    while (data) {
        size += fread(data + size, 1, capacity - size, stdin);
        if (size < capacity)
            break;
        unsigned char* more = realloc(data, capacity * 2);
        if (!more) {
            free(data);
            return NULL;
        }
        data = more;
        capacity *= 2;
    }
    if (data && ferror(stdin)) {
        free(data);
        return NULL;
    }
    *length = (unsigned)size;
    return data;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: nlsrecode FROM TO < input\n");
        return 2;
    }
    unsigned length = 0;
    unsigned char* input = readInput(&length);
    if (!input) {
        fprintf(stderr, "nlsrecode: cannot read standard input\n");
        return 1;
    }

    /* Every built-in encoding: the Japanese, Chinese/Korean and single-byte modules. */
    NLS_EncInitialize(NULL, NULL);
    NLS_RegisterStaticLibrary(_STATICLINK_OLJPN_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLCCK_);
    NLS_RegisterStaticLibrary(_STATICLINK_OLSB_);

    int rc = 1;
    const unsigned capacity = NLS_GetResultBufferSize(input, length, argv[1], argv[2]);
    unsigned char* output = capacity ? malloc(capacity) : NULL;
    unsigned written = 0;
    const int status =
        output ? NLS_ConvertBuffer(argv[1], argv[2], input, length, output, capacity, &written)
               : NLS_NO_ROUTE;
    if (status == NLS_SUCCESS) {
        if (fwrite(output, 1, written, stdout) == written && fflush(stdout) == 0)
            rc = 0;
        else
            fprintf(stderr, "nlsrecode: cannot write standard output\n");
    } else {
        fprintf(stderr, "nlsrecode: cannot convert from \"%s\" to \"%s\" (status %d)\n", argv[1],
                argv[2], status);
    }
    free(output);
    free(input);
    NLS_EncTerminate();
    return rc;
}
