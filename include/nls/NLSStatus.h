/* Status codes of the Unicode and encoding library, and its assertion line.
 *
 * Every operation of the library reports through a signed 32-bit status: 1 for
 * success, 2 for a partial result, negative numbers for errors. Usable from C. */
#ifndef NLS_NLSSTATUS_H
#define NLS_NLSSTATUS_H

#define NLS_SUCCESS               1     /* success */
#define NLS_PARTIAL               2     /* part of the source left unconsumed, or a leftover did not fit */
#define NLS_NO_MEMORY         (-1002)   /* memory could not be allocated */
#define NLS_FIRST_STAGE_FAILED  (-1007) /* source -> UCS-2 stage of a conversion could not be made */
#define NLS_SECOND_STAGE_FAILED (-1008) /* UCS-2 -> target stage of a conversion could not be made */
#define NLS_INVALID_ARGUMENT  (-1009)   /* null handle or pointer, zero output length, index outside a list */
#define NLS_TABLE_MISSING     (-1010)   /* a mapping table that a converter needs is missing */
#define NLS_NO_CONVERTER      (-1014)   /* there is no converter object to convert with */
#define NLS_ENUMERATION_FAILED (-1015)  /* a converter enumeration could not be made */
#define NLS_NOT_DETECTED      (-1016)   /* no encoding could be detected */
#define NLS_NOT_INITIALIZED   (-1100)   /* initial status of the registry and the library loader */
#define NLS_LIBRARY_LOAD_FAILED (-1300) /* a converter library could not be (un)loaded */
#define NLS_NO_ROUTE          (-1301)   /* no converter for the pair, and no route through UCS-2 */
#define NLS_INVALID_INPUT     (-1302)   /* invalid input sequence */
#define NLS_OUTPUT_FULL       (-1303)   /* the output buffer is full */
#define NLS_UTF8_INCOMPLETE   (-1304)   /* a UTF-8 sequence is cut by the input end or does not fit the output */
#define NLS_ENTRY_POINT_MISSING (-1306) /* the entry point is not in the converter library */

#ifdef __cplusplus
extern "C" {
#endif

/* Prints the library's assertion line "assert: line %d, file %s%c\n" (the last
 * character is BEL, 7) to standard error. unit names the source unit, e.g. "enccn". */
void NLSAssertLine(int line, const char* unit);

#ifdef __cplusplus
}
#endif

/* The assertion line for the current source line. */
#define NLS_ASSERT_LINE(unit) NLSAssertLine(__LINE__, (unit))

#endif
