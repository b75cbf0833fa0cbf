// Queries and edits of a sectioned name/value tree. Arrays grow one entry at a time and
// keep the order of addition; deleting an entry moves the later ones down.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "script/pi_internal.h"

namespace {

// Grows a malloc'd array of n entries to n + 1.
template <typename T>
bool grow(T*& array, int count)
{
    // The result goes to a separate pointer first, so a failed realloc leaves the old array
    // reachable and unchanged. A null array with count 0 works too, as realloc then acts like
    // malloc.
    void* p = realloc(array, sizeof(T) * (static_cast<size_t>(count) + 1));
    if (!p)
        return false;
    array = static_cast<T*>(p);
    return true;
}

// Closes the gap without freeing anything, so the caller must release the entry at index
// beforehand. With count 4 and index 1, entries 2 and 3 move to 1 and 2 and count becomes 3. The
// block keeps its size until the next grow.
template <typename T>
void removeAt(T* array, int& count, int index)
{
    for (int i = index; i + 1 < count; ++i)
        array[i] = array[i + 1];
    --count;
}

// Names match in any case, and the first of several equal names wins. The answer indexes
// valueNames and valueTexts alike; -1 means not found.
int findValue(ADM_piTree* node, const char* name)
{
    for (int i = 0; i < node->nvalues; ++i)
        if (strcasecmp(node->valueNames[i], name) == 0)
            return i;
    return -1;
}

int findBoolean(ADM_piTree* node, const char* name)
{
    for (int i = 0; i < node->nbooleans; ++i)
        if (strcasecmp(node->booleanNames[i], name) == 0)
            return i;
    return -1;
}

// Releases what the list owns but not the ADM_piList itself, which is an element of the node's
// lists array.
void freeList(ADM_piList& list)
{
    for (int i = 0; i < list.count; ++i)
        free(list.items[i]);
    free(list.items);
    free(list.name);
}

} // namespace

bool pi_isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "ab \n" becomes "ab" and gives 2. A line of nothing but white space gives 0, which the reader
// takes as a blank line.
int pi_trimRight(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && pi_isSpace(static_cast<unsigned char>(line[n - 1])))
        --n;
    line[n] = '\0';
    return static_cast<int>(n);
}

ADM_piTree* pi_newNode(int format)
{
    // Zeroed memory gives null arrays with counts of 0, the state that grow and ADM_pi_done can
    // both start from.
    auto* node = static_cast<ADM_piTree*>(calloc(1, sizeof(ADM_piTree)));
    if (node)
        node->format = format;
    return node;
}

// Does not look for an existing entry, so repeated names are kept side by side and lookups find
// the first.
void pi_addValue(ADM_piTree* node, const char* name, const char* text)
{
    if (!node || !name || !*name)
        return;
    // Both arrays share nvalues, so it is raised only after both have room. If the second grow
    // fails, the first array merely has a spare slot beyond the count.
    if (!grow(node->valueNames, node->nvalues) || !grow(node->valueTexts, node->nvalues))
        return;
    node->valueNames[node->nvalues] = strdup(name);
    node->valueTexts[node->nvalues] = text ? strdup(text) : nullptr;
    ++node->nvalues;
}

void pi_addBoolean(ADM_piTree* node, const char* name, const char* text)
{
    if (!node || !name || !*name)
        return;
    if (!grow(node->booleanNames, node->nbooleans) || !grow(node->booleanValues, node->nbooleans))
        return;
    node->booleanNames[node->nbooleans] = strdup(name);
    node->booleanValues[node->nbooleans] = (text && strcasecmp(text, "true") == 0) ? 1 : 0;
    ++node->nbooleans;
}

ADM_piList* pi_findList(ADM_piTree* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    for (int i = 0; i < node->nlists; ++i)
        if (strcasecmp(node->lists[i].name, name) == 0)
            return &node->lists[i];
    return nullptr;
}

// The pointer leads into node->lists, so it may dangle once another list is added and the array
// moves.
ADM_piList* pi_getList(ADM_piTree* node, const char* name)
{
    if (!node || !name || !*name)
        return nullptr;
    if (ADM_piList* list = pi_findList(node, name))
        return list;
    if (!grow(node->lists, node->nlists))
        return nullptr;
    ADM_piList& list = node->lists[node->nlists++];
    list.name = strdup(name);
    list.count = 0;
    list.items = nullptr;
    return &list;
}

void pi_addListItem(ADM_piTree* node, const char* listName, const char* item)
{
    if (!item)
        return;
    ADM_piList* list = pi_getList(node, listName);
    if (!list)
        return;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && strcasecmp(list->items[i], item) == 0)
            return;
    if (!grow(list->items, list->count))
        return;
    list->items[list->count++] = strdup(item);
}

// Takes over the node even on failure, when it is freed. Callers notice this by comparing
// nsections before and after, and must not touch the node if the count has not risen.
void pi_appendSection(ADM_piTree* tree, const char* name, ADM_piTree* node)
{
    if (!grow(tree->sections, tree->nsections)) {
        ADM_pi_done(node);
        return;
    }
    tree->sections[tree->nsections].name = strdup(name);
    tree->sections[tree->nsections].node = node;
    ++tree->nsections;
}

// Frees the tree depth first, including its sections' nodes. Texts, item arrays and section nodes
// handed out by the query functions belong to the tree and die with it.
void ADM_pi_done(ADM_piTree* tree)
{
    if (!tree)
        return;
    free(tree->timestamp);
    for (int i = 0; i < tree->nvalues; ++i) {
        free(tree->valueNames[i]);
        free(tree->valueTexts[i]);
    }
    free(tree->valueNames);
    free(tree->valueTexts);
    for (int i = 0; i < tree->nbooleans; ++i)
        free(tree->booleanNames[i]);
    free(tree->booleanNames);
    free(tree->booleanValues);
    for (int i = 0; i < tree->nlists; ++i)
        freeList(tree->lists[i]);
    free(tree->lists);
    for (int i = 0; i < tree->nsections; ++i) {
        free(tree->sections[i].name);
        ADM_pi_done(tree->sections[i].node);
    }
    free(tree->sections);
    free(tree);
}

// Null can mean that the name is missing or that its entry has no text. The text stays owned by
// the tree, so setting or deleting the value ends its life.
const char* ADM_pi_value(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return nullptr;
    int i = findValue(tree, name);
    return i < 0 ? nullptr : tree->valueTexts[i];
}

const char* ADM_pi_when(ADM_piTree* tree)
{
    return tree ? tree->timestamp : nullptr;
}

// Without an item this asks for a boolean, otherwise whether the named list holds the item. -1
// means that no such boolean or list exists, as distinct from 0 for false or not listed.
int ADM_pi_canDo(ADM_piTree* tree, const char* name, const char* item)
{
    if (!tree || !name)
        return -1;
    if (!item) {
        int i = findBoolean(tree, name);
        return i < 0 ? -1 : tree->booleanValues[i];
    }
    ADM_piList* list = pi_findList(tree, name);
    if (!list)
        return -1;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && strcasecmp(list->items[i], item) == 0)
            return 1;
    return 0;
}

ADM_piTree* ADM_pi_section(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return nullptr;
    // Searched from the end, so the section added last wins when a name occurs more than once, as
    // it can when a file repeats a section line.
    for (int i = tree->nsections - 1; i >= 0; --i)
        if (strcasecmp(tree->sections[i].name, name) == 0)
            return tree->sections[i].node;
    return nullptr;
}

ADM_piTree* ADM_pi_nsection(ADM_piTree* tree, int index)
{
    if (!tree || index < 0 || index >= tree->nsections)
        return nullptr;
    return tree->sections[index].node;
}

const char* ADM_pi_sectName(ADM_piTree* tree, int index)
{
    if (!tree || index < 0 || index >= tree->nsections)
        return nullptr;
    return tree->sections[index].name;
}

// The first matching value is renamed, or failing that the first matching boolean, and the search
// ends there. If neither exists, every list and every section of that name is renamed.
void ADM_pi_rename(ADM_piTree* tree, const char* oldName, const char* newName)
{
    if (!tree || !oldName || !newName)
        return;
    int i = findValue(tree, oldName);
    if (i >= 0) {
        free(tree->valueNames[i]);
        tree->valueNames[i] = strdup(newName);
        return;
    }
    i = findBoolean(tree, oldName);
    if (i >= 0) {
        free(tree->booleanNames[i]);
        tree->booleanNames[i] = strdup(newName);
        return;
    }
    for (int k = 0; k < tree->nlists; ++k)
        if (strcasecmp(tree->lists[k].name, oldName) == 0) {
            free(tree->lists[k].name);
            tree->lists[k].name = strdup(newName);
        }
    for (int k = 0; k < tree->nsections; ++k)
        if (strcasecmp(tree->sections[k].name, oldName) == 0) {
            free(tree->sections[k].name);
            tree->sections[k].name = strdup(newName);
        }
}

void ADM_pi_timeStamp(ADM_piTree* tree, const char* text)
{
    if (!tree)
        return;
    // Copied before the old stamp is freed, because text may be the pointer that ADM_pi_when
    // returned.
    char* copy = text ? strdup(text) : nullptr;
    free(tree->timestamp);
    tree->timestamp = copy;
}

// Hands out the tree's own array, not a copy: adding an item may move it, and deleting one shifts
// its entries. -1 means no such list, while 0 is an existing list without items.
int ADM_pi_list(ADM_piTree* tree, const char* name, char*** items)
{
    ADM_piList* list = pi_findList(tree, name);
    if (!list)
        return -1;
    if (items)
        *items = list->items;
    return list->count;
}

// Turns a value into a list of the same name, splitting at commas and blanks. "a, b,A" gives the
// items a and b, since runs of separators count as one and pi_addListItem drops repeats in any
// case. An existing list of that name is extended.
void ADM_pi_2List(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return;
    int i = findValue(tree, name);
    if (i < 0)
        return;
    if (char* text = tree->valueTexts[i]) {
        // strtok_r writes terminators into the stored text, which is acceptable because the value
        // is deleted right after. The pieces point into that text, so they must be copied before
        // the deletion.
        char* save = nullptr;
        for (char* piece = strtok_r(text, ", ", &save); piece; piece = strtok_r(nullptr, ", ", &save))
            pi_addListItem(tree, name, piece);
    }
    ADM_pi_delValue(tree, name);
}

void ADM_pi_setValue(ADM_piTree* tree, const char* name, const char* text)
{
    if (!tree || !name || !text)
        return;
    int i = findValue(tree, name);
    if (i < 0) {
        pi_addValue(tree, name, text);
        return;
    }
    // Setting a value to its own stored pointer changes nothing. For other pointers the copy is
    // made before the free, as text may point into the middle of the old text.
    if (tree->valueTexts[i] == text)
        return;
    char* copy = strdup(text);
    free(tree->valueTexts[i]);
    tree->valueTexts[i] = copy;
}

void ADM_pi_setBoolean(ADM_piTree* tree, const char* name, const char* text)
{
    if (!tree || !name || !text)
        return;
    // Stricter than pi_addBoolean, which takes every text but "true" as false: here a word other
    // than "true" or "false" leaves the tree as it was.
    bool on = strcasecmp(text, "true") == 0;
    if (!on && strcasecmp(text, "false") != 0)
        return;
    int i = findBoolean(tree, name);
    if (i < 0)
        pi_addBoolean(tree, name, text);
    else
        tree->booleanValues[i] = on ? 1 : 0;
}

void ADM_pi_setCapability(ADM_piTree* tree, const char* listName, const char* item)
{
    if (!tree || !listName || !item)
        return;
    pi_addListItem(tree, listName, item);
}

void ADM_pi_delCapability(ADM_piTree* tree, const char* listName, const char* item)
{
    if (!tree || !listName || !item)
        return;
    ADM_piList* list = pi_findList(tree, listName);
    if (!list)
        return;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i] && strcasecmp(list->items[i], item) == 0) {
            free(list->items[i]);
            removeAt(list->items, list->count, i);
            return;
        }
}

void ADM_pi_delValue(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return;
    int i = findValue(tree, name);
    if (i < 0)
        return;
    free(tree->valueNames[i]);
    free(tree->valueTexts[i]);
    // Two parallel arrays share one count, and removeAt lowers the count it is given. The first
    // call therefore works on a copy; passing nvalues twice would lower it by 2 and leave the last
    // text unshifted.
    int n = tree->nvalues;
    removeAt(tree->valueNames, n, i);
    removeAt(tree->valueTexts, tree->nvalues, i);
}

void ADM_pi_delList(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return;
    for (int i = 0; i < tree->nlists; ++i)
        if (strcasecmp(tree->lists[i].name, name) == 0) {
            freeList(tree->lists[i]);
            removeAt(tree->lists, tree->nlists, i);
            return;
        }
}

// Removes the first section of that name with its whole subtree, so node pointers obtained for it
// become invalid. Later sections move down by one, which changes their index for ADM_pi_nsection
// and ADM_pi_sectName.
void ADM_pi_delSection(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return;
    for (int i = 0; i < tree->nsections; ++i)
        if (strcasecmp(tree->sections[i].name, name) == 0) {
            free(tree->sections[i].name);
            ADM_pi_done(tree->sections[i].node);
            removeAt(tree->sections, tree->nsections, i);
            return;
        }
}

// Affects this node alone. Writing uses the format of the tree passed to ADM_pi_write for its
// sections too.
void ADM_pi_setFormat(ADM_piTree* tree, int format)
{
    if (tree)
        tree->format = format;
}

namespace {

// Duplicates a table of count texts (null entries stay null); null for an empty table.
char** copyTexts(char* const* texts, int count)
{
    if (count <= 0)
        return nullptr;
    auto** out = static_cast<char**>(malloc(sizeof(char*) * static_cast<size_t>(count)));
    if (!out)
        return nullptr;
    // Each text gets its own copy so that both trees can be freed independently.
    for (int i = 0; i < count; ++i)
        out[i] = texts[i] ? strdup(texts[i]) : nullptr;
    return out;
}

} // namespace

void ADM_pi_copy(ADM_piTree* dest, ADM_piTree* source)
{
    if (!dest || !source || dest == source)
        return;
    // A source without a timestamp leaves the one in dest alone. The format of dest is not changed
    // either.
    if (source->timestamp)
        ADM_pi_timeStamp(dest, source->timestamp);

    if (source->nvalues > 0) {
        dest->valueNames = copyTexts(source->valueNames, source->nvalues);
        dest->valueTexts = copyTexts(source->valueTexts, source->nvalues);
        dest->nvalues = source->nvalues;
    }
    if (source->nbooleans > 0) {
        dest->booleanNames = copyTexts(source->booleanNames, source->nbooleans);
        dest->booleanValues = static_cast<signed char*>(malloc(static_cast<size_t>(source->nbooleans)));
        memcpy(dest->booleanValues, source->booleanValues, static_cast<size_t>(source->nbooleans));
        dest->nbooleans = source->nbooleans;
    }
    if (source->nlists > 0) {
        dest->lists = static_cast<ADM_piList*>(malloc(sizeof(ADM_piList) * static_cast<size_t>(source->nlists)));
        for (int i = 0; i < source->nlists; ++i) {
            dest->lists[i].name = strdup(source->lists[i].name);
            dest->lists[i].count = source->lists[i].count;
            dest->lists[i].items = copyTexts(source->lists[i].items, source->lists[i].count);
        }
        dest->nlists = source->nlists;
    }
    // Sections are appended to those dest already has, then filled by recursion into the new,
    // empty node.
    for (int i = 0; i < source->nsections; ++i) {
        if (ADM_piTree* node = ADM_pi_addSection(dest, source->sections[i].name))
            ADM_pi_copy(node, source->sections[i].node);
    }
}

ADM_piTree* ADM_pi_addSection(ADM_piTree* tree, const char* name)
{
    if (!tree || !name)
        return nullptr;
    ADM_piTree* node = pi_newNode(0);
    if (!node)
        return nullptr;
    int before = tree->nsections;
    pi_appendSection(tree, name, node);
    // On failure pi_appendSection has already freed the node, so an unchanged count must give null
    // instead of the dangling pointer.
    return tree->nsections > before ? node : nullptr;
}
