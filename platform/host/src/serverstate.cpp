// Server configuration record, server-wide settings, restart hooks and the function table.
#include "hostinternal.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Guards the maps, the hook list and writes to globals. It is not recursive, so code holding it
// must not call back into functions that take it.
std::mutex stateLock;
conf_global_vars_s globals{};
// Built on the first call, so code running during static initialization also finds a constructed
// map.
std::map<std::string, std::string> &settings()
{
    static std::map<std::string, std::string> m;
    return m;
}
std::map<std::string, FuncPtr> &functions()
{
    static std::map<std::string, FuncPtr> m;
    return m;
}
std::vector<std::pair<void (*)(void *), void *>> &hooks()
{
    static std::vector<std::pair<void (*)(void *), void *>> v;
    return v;
}
bool hooksRan = false;

// Frees the old text, so a field must hold null or a heap string, never a literal. An empty value
// is stored as null, which readers of the record have to expect.
void replace(char *&field, const std::string &value)
{
    std::free(field);
    field = value.empty() ? nullptr : strdup(value.c_str());
}

} // namespace

namespace olhost {

void setSetting(const std::string &key, const std::string &value)
{
    std::lock_guard<std::mutex> g(stateLock);
    settings()[key] = value;
}

// Also ends the life of every text pointer that conf_findGlobal handed out.
void clearSettings()
{
    std::lock_guard<std::mutex> g(stateLock);
    settings().clear();
}

// Strings read earlier through INTconf_getglobals are freed here, so callers must not keep them
// across this call.
void setGlobals(int port, const std::string &addr, const std::string &hostname,
                const std::string &serverId, const std::string &serverRoot,
                const std::string &docRoot, const std::string &configDir, int maxThreads,
                int maxProcs)
{
    std::lock_guard<std::mutex> g(stateLock);
    globals.Vport = port;
    globals.Vsecurity_active = 0;
    replace(globals.Vaddr, addr);
    replace(globals.Vserver_hostname, hostname);
    replace(globals.Vserver_id, serverId);
    replace(globals.Vserver_root, serverRoot);
    replace(globals.Vdocument_root, docRoot);
    replace(globals.Vconfig_dir, configDir);
    globals.Vpool_maxthreads = maxThreads;
    globals.Vmax_procs = maxProcs;
}

void runRestartHooks()
{
    std::vector<std::pair<void (*)(void *), void *>> todo;
    {
        std::lock_guard<std::mutex> g(stateLock);
        // Tested and set under the lock, so of several callers only the first runs the hooks.
        if (hooksRan)
            return;
        hooksRan = true;
        // The list is moved out so the hooks run unlocked; one that looks up a setting or function
        // would otherwise deadlock on stateLock.
        todo.swap(hooks());
    }
    // Last registered runs first: hooks added as A, B, C run as C, B, A.
    for (auto it = todo.rbegin(); it != todo.rend(); ++it)
        it->first(it->second);
}

} // namespace olhost

extern "C" {

conf_global_vars_s *INTconf_getglobals(void)
{
    return &globals;
}

const char *conf_findGlobal(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> g(stateLock);
    auto it = settings().find(name);
    // Map nodes are stable, so the text stays valid until the setting is replaced.
    return it == settings().end() ? nullptr : it->second.c_str();
}

// The argument is ignored; a limit of 0 or 1 counts as single-process.
int daemonIsMultiProcess(const char *)
{
    return globals.Vmax_procs > 1 ? 1 : 0;
}

void INTdaemon_atrestart(void (*fn)(void *), void *data)
{
    if (!fn)
        return;
    std::lock_guard<std::mutex> g(stateLock);
    hooks().emplace_back(fn, data);
}

const char *INTsystem_version(void)
{
    return "olhttpd/4.0";
}

int INTfunc_insert(const char *name, FuncPtr fn)
{
    if (!name || !*name || !fn)
        return -1;
    std::lock_guard<std::mutex> g(stateLock);
    // A repeated name replaces the earlier function and still answers 0.
    functions()[name] = fn;
    return 0;
}

FuncPtr INTfunc_find(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> g(stateLock);
    auto it = functions().find(name);
    return it == functions().end() ? nullptr : it->second;
}

} // extern "C"
