// Sectioned name/value files: a line-oriented text file read into a tree of nodes.
// Each node holds named values, named booleans, named lists, an optional timestamp and
// named sub-sections. All memory comes from the system allocator (malloc/realloc/free).
// Names compare without regard to case. Single-threaded.
#ifndef ZEB_INSTALLER_ADM_PI_H
#define ZEB_INSTALLER_ADM_PI_H

#include <cstddef>

struct ADM_piTree;

// One list of a node: a name and its items.
struct ADM_piList {
    char*  name;
    int    count;
    char** items;
};

// One section of a node: a name and the node it owns.
struct ADM_piSection {
    char*       name;
    ADM_piTree* node;
};

// One node. Format 0, 1 or 2 decides where a name ends when reading and which separator
// is written (the root's format governs writing of the whole tree).
struct ADM_piTree {
    int            format;
    char*          timestamp;
    int            nvalues;
    char**         valueNames;
    char**         valueTexts;
    int            nbooleans;
    char**         booleanNames;
    signed char*   booleanValues;
    int            nlists;
    ADM_piList*    lists;
    int            nsections;
    ADM_piSection* sections;
};

// A new root of the given format, parsed from the file at path when it opens for reading;
// a null or unreadable path gives an empty node.
ADM_piTree* ADM_pi_init(const char* path, int format);
ADM_piTree* ADM_pi_init(const char* path);
// Frees the node and everything below it; null is accepted.
void ADM_pi_done(ADM_piTree* tree);

// Text of the first value of that name, or null.
const char* ADM_pi_value(ADM_piTree* tree, const char* name);
// The node's timestamp, or null.
const char* ADM_pi_when(ADM_piTree* tree);
// item null: first boolean of that name (1/0), -1 when none. Else -1 without such a list,
// 1 when the list holds the item (any case), 0 otherwise.
int ADM_pi_canDo(ADM_piTree* tree, const char* name, const char* item);
// Node of the last section of that name, or null.
ADM_piTree* ADM_pi_section(ADM_piTree* tree, const char* name);
// Node / name of the section at a 0-based index, or null.
ADM_piTree* ADM_pi_nsection(ADM_piTree* tree, int index);
const char* ADM_pi_sectName(ADM_piTree* tree, int index);
// Renames the first value, else the first boolean, else every list and section of that name.
void ADM_pi_rename(ADM_piTree* tree, const char* oldName, const char* newName);
// Replaces the node's timestamp by a copy of the text.
void ADM_pi_timeStamp(ADM_piTree* tree, const char* text);
// Item count of the list of that name, its item array (not a copy) stored in *items;
// -1 when there is no such list.
int ADM_pi_list(ADM_piTree* tree, const char* name, char*** items);
// Turns the value of that name into a list split at commas and blanks.
void ADM_pi_2List(ADM_piTree* tree, const char* name);
void ADM_pi_setValue(ADM_piTree* tree, const char* name, const char* text);
// text must be "true" or "false" (any case), else nothing happens.
void ADM_pi_setBoolean(ADM_piTree* tree, const char* name, const char* text);
void ADM_pi_setCapability(ADM_piTree* tree, const char* listName, const char* item);
void ADM_pi_delCapability(ADM_piTree* tree, const char* listName, const char* item);
void ADM_pi_delValue(ADM_piTree* tree, const char* name);
void ADM_pi_delList(ADM_piTree* tree, const char* name);
void ADM_pi_delSection(ADM_piTree* tree, const char* name);
void ADM_pi_setFormat(ADM_piTree* tree, int format);
// Writes the tree to the file at path, or to standard output for a null path.
// The file is replaced whole: the text goes to a new file in the same directory (with the
// old file's mode and owner) which is then renamed over the old one, so a failed write
// leaves the old file as it was. 0 on success, -1 when the file cannot be written.
int ADM_pi_write(ADM_piTree* tree, const char* path);
// Copies the source's content into the (empty) destination; the destination keeps its format.
void ADM_pi_copy(ADM_piTree* dest, ADM_piTree* source);
// Appends a section with a new empty node of format 0 and answers that node.
ADM_piTree* ADM_pi_addSection(ADM_piTree* tree, const char* name);

// Current UTC time as "%Y%m%d%H%M%SZ" into the caller's buffer.
void get_gmtime(char* buffer, size_t size);

#endif
