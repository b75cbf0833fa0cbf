// Parameter blocks: ordered name/value lists with heap-owned copies.
//
// An entry's list node and its pair share one allocation (an Entry), made by
// INTparam_create, so inserting costs one block besides the two texts. Blocks, entries
// and texts come from the thread's reused blocks: every text stays a malloc block of its
// own, which a plug-in may free or replace with free()/INTsystem_free as before.
#include "hostinternal.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

struct Entry {
    pb_entry node;
    pb_param param;
};

Entry *entryOf(pb_param *pp)
{
    return reinterpret_cast<Entry *>(reinterpret_cast<char *>(pp) - offsetof(Entry, param));
}

char *copyText(const char *s)
{
    return olhost::takeString(s, std::strlen(s));
}

} // namespace

extern "C" {

pblock *INTpblock_create(int)
{
    pblock *pb = static_cast<pblock *>(olhost::takeBlock(sizeof(pblock)));
    if (pb)
        std::memset(pb, 0, sizeof *pb);
    return pb;
}

void INTpblock_free(pblock *pb)
{
    if (!pb)
        return;
    pb_entry *e = pb->head;
    while (e) {
        pb_entry *next = e->next;
        INTparam_free(e->param);
        e = next;
    }
    olhost::giveBlock(pb);
}

pb_param *INTparam_create(const char *name, const char *value)
{
    if (!name)
        return nullptr;
    Entry *entry = static_cast<Entry *>(olhost::takeBlock(sizeof(Entry)));
    if (!entry)
        return nullptr;
    entry->node.param = &entry->param;
    entry->node.next = nullptr;
    pb_param *pp = &entry->param;
    pp->name = copyText(name);
    pp->value = copyText(value ? value : "");
    if (!pp->name || !pp->value) {
        INTparam_free(pp);
        return nullptr;
    }
    return pp;
}

void INTparam_free(pb_param *pp)
{
    if (!pp)
        return;
    olhost::giveBlock(pp->name);
    olhost::giveBlock(pp->value);
    olhost::giveBlock(entryOf(pp));
}

void INTpblock_pinsert(pb_param *pp, pblock *pb)
{
    if (!pp || !pb)
        return;
    pb_entry *e = &entryOf(pp)->node;
    e->param = pp;
    e->next = nullptr;
    if (pb->tail)
        pb->tail->next = e;
    else
        pb->head = e;
    pb->tail = e;
    ++pb->count;
}

pb_param *INTpblock_nvinsert(const char *name, const char *value, pblock *pb)
{
    if (!pb)
        return nullptr;
    pb_param *pp = INTparam_create(name, value);
    if (pp)
        INTpblock_pinsert(pp, pb);
    return pp;
}

pb_param *INTpblock_nninsert(const char *name, int value, pblock *pb)
{
    char text[16];
    INTutil_itoa(value, text);
    return INTpblock_nvinsert(name, text, pb);
}

char *INTpblock_findval(const char *name, const pblock *pb)
{
    if (!name || !pb)
        return nullptr;
    for (pb_entry *e = pb->head; e; e = e->next)
        if (std::strcmp(e->param->name, name) == 0)
            return e->param->value;
    return nullptr;
}

pb_param *INTpblock_fr(const char *name, pblock *pb, int remove)
{
    if (!name || !pb)
        return nullptr;
    pb_entry *prev = nullptr;
    for (pb_entry *e = pb->head; e; prev = e, e = e->next) {
        if (std::strcmp(e->param->name, name) != 0)
            continue;
        if (remove) {
            if (prev)
                prev->next = e->next;
            else
                pb->head = e->next;
            if (pb->tail == e)
                pb->tail = prev;
            --pb->count;
            e->next = nullptr;
        }
        return e->param;
    }
    return nullptr;
}

void INTpblock_copy(const pblock *src, pblock *dst)
{
    if (!src || !dst)
        return;
    for (pb_entry *e = src->head; e; e = e->next)
        INTpblock_nvinsert(e->param->name, e->param->value, dst);
}

} // extern "C"
