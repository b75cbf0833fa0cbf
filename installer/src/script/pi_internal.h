// Internal functions of the sectioned name/value layer, shared by its reader, writer and
// editing functions (and reachable from the tests).
#ifndef ZEB_INSTALLER_PI_INTERNAL_H
#define ZEB_INSTALLER_PI_INTERNAL_H

#include <cstdio>

#include "adm_pi.h"

// Longest name (section or entry) the format holds; longer lines are ignored.
constexpr size_t PI_MAX_NAME = 1023;

// ASCII white space only: bytes of 128 and above are never white space.
bool pi_isSpace(unsigned char c);
// Cuts trailing white space of the line in place; answers the new length.
int pi_trimRight(char* line);
// A zeroed node of that format (calloc), or null when out of memory.
ADM_piTree* pi_newNode(int format);
// Appends copies of name and text; nothing when the name is empty.
void pi_addValue(ADM_piTree* node, const char* name, const char* text);
// Appends a copy of name, true when the text is "true" (any case); nothing for an empty name.
void pi_addBoolean(ADM_piTree* node, const char* name, const char* text);
ADM_piList* pi_findList(ADM_piTree* node, const char* name);
// The first list of that name, or a new empty one appended; null for a null or empty name.
ADM_piList* pi_getList(ADM_piTree* node, const char* name);
// Adds a copy of the item unless the list already holds it (any case).
void pi_addListItem(ADM_piTree* node, const char* listName, const char* item);
// Appends a section of that name owning the node.
void pi_appendSection(ADM_piTree* tree, const char* name, ADM_piTree* node);
// Writes the node in the given format; answers false when the stream reports an error.
bool pi_writeNode(ADM_piTree* node, FILE* stream, int format);

#endif
