// Parameter blocks: ordered name/value lists with heap-owned copies.
#include "olapi.h"

#include <cstdlib>
#include <cstring>

extern "C" {

pblock *INTpblock_create(int)
{
    return static_cast<pblock *>(std::calloc(1, sizeof(pblock)));
}

void INTpblock_free(pblock *pb)
{
    if (!pb)
        return;
    pb_entry *e = pb->head;
    while (e) {
        pb_entry *next = e->next;
        INTparam_free(e->param);
        std::free(e);
        e = next;
    }
    std::free(pb);
}

pb_param *INTparam_create(const char *name, const char *value)
{
    if (!name)
        return nullptr;
    pb_param *pp = static_cast<pb_param *>(std::malloc(sizeof(pb_param)));
    if (!pp)
        return nullptr;
    pp->name = strdup(name);
    pp->value = strdup(value ? value : "");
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
    std::free(pp->name);
    std::free(pp->value);
    std::free(pp);
}

static bool appendParam(pb_param *pp, pblock *pb)
{
    pb_entry *e = static_cast<pb_entry *>(std::malloc(sizeof(pb_entry)));
    if (!e)
        return false;
    e->param = pp;
    e->next = nullptr;
    if (pb->tail)
        pb->tail->next = e;
    else
        pb->head = e;
    pb->tail = e;
    ++pb->count;
    return true;
}

void INTpblock_pinsert(pb_param *pp, pblock *pb)
{
    if (!pp || !pb)
        return;
    if (!appendParam(pp, pb))
        INTparam_free(pp);
}

pb_param *INTpblock_nvinsert(const char *name, const char *value, pblock *pb)
{
    if (!pb)
        return nullptr;
    pb_param *pp = INTparam_create(name, value);
    if (!pp)
        return nullptr;
    if (!appendParam(pp, pb)) {
        INTparam_free(pp);
        return nullptr;
    }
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
        pb_param *pp = e->param;
        if (remove) {
            if (prev)
                prev->next = e->next;
            else
                pb->head = e->next;
            if (pb->tail == e)
                pb->tail = prev;
            --pb->count;
            std::free(e);
        }
        return pp;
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
