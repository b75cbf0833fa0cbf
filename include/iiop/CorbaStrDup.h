/* Copy of a text into ORB string memory. */
#ifndef ZEB_IIOP_CORBASTRDUP_H
#define ZEB_IIOP_CORBASTRDUP_H

/* Public interface: exported from libULMiiop10, which hides everything else. */
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

/* A new ORB string holding `text`; null stays null. Free the answer with the
   ORB's string free (CORBA::string_free). */
char* _CorbaStrDup(const char* text);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif
