// load-modules: loads a shared library and registers its functions.
#include "server.hpp"

#include <dlfcn.h>

#include <sstream>

namespace olhttpd {

std::string &initFailure()
{
    static std::string text;
    return text;
}

extern "C" int olhttpd_load_modules(pblock *pb, Session *, Request *)
{
    const char *shlib = INTpblock_findval("shlib", pb);
    const char *funcs = INTpblock_findval("funcs", pb);
    if (!shlib || !*shlib || !funcs) {
        initFailure() = "load-modules needs shlib and funcs";
        return REQ_ABORTED;
    }
    // Global symbols: plug-ins loaded later may use the functions of earlier ones.
    void *handle = dlopen(shlib, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char *why = dlerror();
        initFailure() = std::string("cannot load ") + shlib + ": " + (why ? why : "unknown error");
        return REQ_ABORTED;
    }
    std::string list = funcs;
    for (auto &c : list)
        if (c == ',')
            c = ' ';
    std::istringstream names(list);
    std::string name;
    while (names >> name) {
        dlerror();
        void *sym = dlsym(handle, name.c_str());
        if (!sym) {
            initFailure() = "function " + name + " not found in " + shlib;
            return REQ_ABORTED;
        }
        INTfunc_insert(name.c_str(), reinterpret_cast<FuncPtr>(sym));
    }
    INTlog_ereport(LOG_DEGREE_VERBOSE, "loaded %s (%s)", shlib, funcs);
    // The library stays loaded for the life of the process: its restart hooks run last.
    return REQ_PROCEED;
}

} // namespace olhttpd
