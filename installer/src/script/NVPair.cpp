/*
 * Wraps an ADM_piTree of values, lists and nested sections in an object and hands nearly all work
 * to the ADM_pi functions. An object either owns its tree and frees it, or is a view of a section
 * node inside another object's tree; ownsTree_ tells which. Section methods return such views, so
 * writing through one changes the parent's tree, and the view must not be used after that tree is
 * gone. Methods that take a section name open a view, call the plain method on it and delete the
 * view.
 */
#include "NVPair.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/pi_internal.h"

NVPair::NVPair() : ownsTree_(0), tree_(nullptr), file_(nullptr), format_(0)
{
    init(nullptr);
}

NVPair::NVPair(const char* path) : ownsTree_(0), tree_(nullptr), file_(nullptr), format_(0)
{
    init(path);
}

// A view of a node that belongs to another tree: ownsTree_ stays 0, so deleting the view leaves
// the node in place.
NVPair::NVPair(ADM_piTree* node, const char* name)
    : ownsTree_(0), tree_(node), id_(name), file_(nullptr), format_(node ? node->format : 0)
{
}

// The copy owns a tree of its own even when other is a view, so changes to one do not reach the
// other. The file path is copied too, unlike in operator=.
NVPair::NVPair(const NVPair& other)
    : ownsTree_(1), tree_(ADM_pi_init(nullptr, other.format_)), id_(other.id_),
      file_(other.file_ ? strdup(other.file_) : nullptr), format_(other.format_)
{
    if (other.tree_)
        ADM_pi_copy(tree_, other.tree_);
}

NVPair::~NVPair()
{
    if (ownsTree_)
        ADM_pi_done(tree_);
    free(file_);
}

// Takes over the contents and id but not the file path or the format. A view on the left is
// detached: it gets a tree of its own, and the node it showed is not changed.
NVPair& NVPair::operator=(const NVPair& other)
{
    if (&other == this)
        return *this;
    if (ownsTree_)
        ADM_pi_done(tree_);
    tree_ = nullptr;
    free(file_);
    file_ = nullptr;
    init(nullptr);
    if (other.tree_) {
        ADM_pi_copy(tree_, other.tree_);
        id_ = other.id_;
    } else {
        id_.clear();
    }
    return *this;
}

// Replaces tree_ without freeing the old one, so a caller that owns a tree must release it first.
void NVPair::init(const char* path)
{
    tree_ = ADM_pi_init(path, format_);
    free(file_);
    file_ = path ? strdup(path) : nullptr;
    ownsTree_ = 1;
}

// Leaves an owned empty tree with format 0. A view only lets go of its node, which keeps its
// contents. An object without a tree stays without one.
void NVPair::clear()
{
    if (tree_) {
        if (ownsTree_)
            ADM_pi_done(tree_);
        tree_ = ADM_pi_init(nullptr, 0);
        ownsTree_ = 1;
    }
    id_.clear();
    free(file_);
    file_ = nullptr;
    format_ = 0;
}

void NVPair::read(const char* path)
{
    // clear resets the format to 0, but the file is to be read in the format set before.
    int format = format_;
    clear();
    format_ = format;
    // This frees the empty tree that clear has just made; init would otherwise lose it.
    if (ownsTree_)
        ADM_pi_done(tree_);
    init(path);
}

void NVPair::id(const char* text)
{
    id_ = text;
}

const char* NVPair::timeStamp() const
{
    return tree_ ? ADM_pi_when(tree_) : nullptr;
}

void NVPair::stampTime()
{
    char buffer[1024];
    get_gmtime(buffer, sizeof buffer);
    ADM_pi_timeStamp(tree_, buffer);
}

// A time stamp alone makes the tree count as not empty.
bool NVPair::isEmpty() const
{
    return !tree_ || (!tree_->timestamp && tree_->nvalues == 0 && tree_->nbooleans == 0 &&
                      tree_->nlists == 0 && tree_->nsections == 0);
}

int NVPair::numName() const
{
    return tree_ ? tree_->nvalues : 0;
}

int NVPair::numList() const
{
    return tree_ ? tree_->nlists : 0;
}

int NVPair::numSections() const
{
    return tree_ ? tree_->nsections : 0;
}

const char* NVPair::name(int index) const
{
    if (!tree_ || index < 0 || index >= tree_->nvalues)
        return nullptr;
    return tree_->valueNames[index];
}

const char* NVPair::list(int index) const
{
    if (!tree_ || index < 0 || index >= tree_->nlists)
        return nullptr;
    return tree_->lists[index].name;
}

const char* NVPair::get(const char* name) const
{
    return tree_ ? ADM_pi_value(tree_, name) : nullptr;
}

void NVPair::set(const char* name, const char* text)
{
    ADM_pi_setValue(tree_, name, text);
}

void NVPair::set(const char* name, long value)
{
    // Large enough for a 64-bit long: the longest text has 20 characters and a terminator.
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    set(name, buf);
}

void NVPair::set(const char* name, unsigned long value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%lu", value);
    set(name, buf);
}

void NVPair::set(const char* name, const OLString& text)
{
    set(name, text.chars());
}

void NVPair::set(const char* section, const char* name, const char* text)
{
    if (!section)
        return;
    // Creates the section if it is missing. Deleting s afterwards frees only the view; the value
    // stays in the tree.
    NVPair* s = createSection(section);
    if (s)
        s->set(name, text);
    delete s;
}

void NVPair::set(const char* section, const char* name, const OLString& text)
{
    set(section, name, text.chars());
}

void NVPair::set(const char* section, const char* name, long value)
{
    if (!section)
        return;
    NVPair* s = createSection(section);
    if (s)
        s->set(name, value);
    delete s;
}

void NVPair::add(const char* listName, const char* item)
{
    ADM_pi_2List(tree_, listName);
    ADM_pi_setCapability(tree_, listName, item);
}

void NVPair::add(const char* listName, const OLString& item)
{
    add(listName, item.chars());
}

void NVPair::add(const char* listName, const char* const* items)
{
    if (!items)
        return;
    // The array ends with a null pointer, as the one from getListItems does.
    for (; *items; ++items)
        add(listName, *items);
}

void NVPair::add(const char* section, const char* listName, const char* item)
{
    if (!section)
        return;
    NVPair* s = createSection(section);
    if (s)
        s->add(listName, item);
    delete s;
}

void NVPair::add(const char* section, const char* listName, const OLString& item)
{
    add(section, listName, item.chars());
}

void NVPair::add(const char* section, const char* listName, const char* const* items)
{
    if (!section)
        return;
    NVPair* s = createSection(section);
    if (s)
        s->add(listName, items);
    delete s;
}

int NVPair::numListItems(const char* name) const
{
    ADM_pi_2List(tree_, name);
    int n = ADM_pi_list(tree_, name, nullptr);
    // A negative result counts as an empty list.
    return n < 0 ? 0 : n;
}

bool NVPair::inList(const char* name, const char* item) const
{
    if (!name || !item)
        return false;
    ADM_pi_2List(tree_, name);
    return ADM_pi_canDo(tree_, name, item) == 1;
}

// An empty list counts as missing here, as the count must be above 0.
bool NVPair::listExists(const char* name) const
{
    return ADM_pi_list(tree_, name, nullptr) > 0;
}

// Returns a null-terminated array of copies, to be freed with freeListItems, or null when the list
// has no items.
char** NVPair::getListItems(const char* name) const
{
    ADM_pi_2List(tree_, name);
    char** items = nullptr;
    int n = ADM_pi_list(tree_, name, &items);
    if (n <= 0)
        return nullptr;
    auto** out = static_cast<char**>(malloc(sizeof(char*) * (static_cast<size_t>(n) + 1)));
    if (!out)
        return nullptr;
    // k counts the items kept. Null items leave no gap, which would read as the end of the array.
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (items[i])
            out[k++] = strdup(items[i]);
    out[k] = nullptr;
    return out;
}

void NVPair::freeListItems(char** items)
{
    if (!items)
        return;
    for (char** p = items; *p; ++p)
        free(*p);
    free(items);
}

const char* NVPair::getListItem(const char* name, int index) const
{
    if (!name || index < 0)
        return nullptr;
    ADM_pi_2List(tree_, name);
    char** items = nullptr;
    int n = ADM_pi_list(tree_, name, &items);
    // Also covers a negative n, since index is at least 0 here.
    if (index >= n)
        return nullptr;
    // This is the stored item itself, not a copy, so the caller must not free it.
    return items[index];
}

void NVPair::delList(const char* name)
{
    ADM_pi_2List(tree_, name);
    ADM_pi_delList(tree_, name);
}

void NVPair::delListItem(const char* name, const char* item)
{
    ADM_pi_2List(tree_, name);
    ADM_pi_delCapability(tree_, name, item);
}

void NVPair::rename(const char* oldName, const char* newName)
{
    ADM_pi_rename(tree_, oldName, newName);
}

void NVPair::remove(const char* name)
{
    ADM_pi_delValue(tree_, name);
}

// The caller deletes the returned view, which does not remove the section. The same holds for the
// lookup by name and for createSection.
NVPair* NVPair::getSection(int index)
{
    ADM_piTree* node = ADM_pi_nsection(tree_, index);
    if (!node)
        return nullptr;
    return new NVPair(node, ADM_pi_sectName(tree_, index));
}

NVPair* NVPair::getSection(const char* name)
{
    ADM_piTree* node = ADM_pi_section(tree_, name);
    if (!node)
        return nullptr;
    return new NVPair(node, name);
}

NVPair* NVPair::createSection(const char* name)
{
    if (!name)
        return nullptr;
    if (NVPair* existing = getSection(name))
        return existing;
    // addSection copies the empty object's tree into a new node, so the local object can go away;
    // the second lookup then returns a view of that node, or null if it could not be added.
    NVPair empty;
    addSection(name, &empty);
    return getSection(name);
}

// With a name, other's contents become the section of that name and replace an existing one.
// Without a name, other's values and lists are merged into this tree; its nested sections are not
// carried over.
void NVPair::addSection(const char* name, const NVPair* other)
{
    if (!other || !tree_)
        return;
    if (name) {
        // Copy first: the other object may be this one or a section of this tree.
        ADM_piTree* node = ADM_pi_init(nullptr);
        if (!node)
            return;
        ADM_pi_copy(node, other->tree_);
        // The old section goes before the new one is appended, so the two do not stand side by
        // side under one name.
        ADM_pi_delSection(tree_, name);
        pi_appendSection(tree_, name, node);
        return;
    }
    if (other == this)
        return; // merging a root into itself changes nothing
    // An object without a tree reports 0 values and 0 lists, so both loops are skipped and its
    // null tree_ is not touched.
    for (int i = 0; i < other->numName(); ++i)
        set(other->tree_->valueNames[i], other->tree_->valueTexts[i]);
    for (int i = 0; i < other->numList(); ++i) {
        const ADM_piList& l = other->tree_->lists[i];
        for (int k = 0; k < l.count; ++k)
            add(l.name, l.items[k]);
    }
}

int NVPair::write() const
{
    // file_ is the path last given to the constructor or read; clear and assignment reset it to
    // null.
    return write(file_);
}

int NVPair::write(const char* path) const
{
    if (!tree_)
        return -1;
    return ADM_pi_write(tree_, path);
}

void NVPair::setFormat(int format)
{
    // Kept in the object as well as in the tree, because init passes format_ on when a later read
    // or assignment builds a new tree.
    format_ = format;
    ADM_pi_setFormat(tree_, format);
}
