// The object-configuration calls of the administration library. They read and edit the
// run's transaction; return_success writes the edits.
#include "session.hpp"
#include "transaction.hpp"

namespace vorpalix {
namespace {

// Refuses a null argument with an error naming what; an empty string passes. The return builds a
// std::string from value, so this relies on fail not coming back.
std::string arg(const char *what, const char *value)
{
    if (!value)
        fail(std::string("No ") + what + " was given.");
    return value;
}

Params pairs(int nstrings, const char *const *strings)
{
    // nstrings counts single strings, not pairs: 4 strings give 2 pairs, 3 are refused. With 0,
    // strings may be null.
    if (nstrings < 0 || nstrings % 2 != 0 || (nstrings > 0 && !strings))
        fail("Directive parameters must come as name/value pairs.");
    Params params;
    for (int i = 0; i < nstrings; i += 2)
        params.emplace_back(arg("parameter name", strings[i]), arg("parameter value", strings[i + 1]));
    return params;
}

// Checks which before asking for the transaction and turns a ConfError into the error page. The
// reference is to the transaction's model, so the grab calls copy what they hand out.
const ObjConf &load(int which)
{
    check_which(which);
    try {
        return conf_in_transaction();
    } catch (const ConfError &e) {
        fail(std::string("The object configuration could not be read: ") + e.what());
    }
}

AdmDirective to_directive(const ConfLine &line)
{
    AdmDirective d;
    d.directive = line.directive;
    d.params = line.params;
    return d;
}

void edit(int which, const std::function<bool(ObjConf &)> &change)
{
    // Loading first checks which and lets a read failure be reported as such, not as a failed
    // change.
    load(which);
    try {
        edit_in_transaction(change);
    } catch (const ConfError &e) {
        fail(std::string("The object configuration could not be changed: ") + e.what());
    }
}

} // namespace
} // namespace vorpalix

using namespace vorpalix;

// A null key answers nullptr like an absent one. The pointer leads into this directive's params,
// so it is valid only while the directive lives and its params stay unchanged.
const char *AdmDirective::get(const char *key) const
{
    const std::string *v = key ? find_param(params, key) : nullptr;
    return v ? v->c_str() : nullptr;
}

std::unique_ptr<AdmDirective> grab_pblock(int which, const char *obj, const char *directive,
                                          const char *fn, const char *key, const char *value)
{
    const ObjConf &conf = load(which);
    // key and value skip arg because a null key means no filter. A key with a null value matches
    // no directive, so the answer is then nullptr.
    auto found = conf.find_directives(arg("object name", obj), arg("directive", directive),
                                      arg("function", fn), key, value);
    if (found.empty())
        return nullptr;
    return std::make_unique<AdmDirective>(to_directive(conf.lines()[found[0]]));
}

std::unique_ptr<AdmObject> grab_object(int which, const char *name)
{
    const ObjConf &conf = load(which);
    auto objects = conf.objects_named(arg("object name", name));
    if (objects.empty())
        return nullptr;
    auto object = std::make_unique<AdmObject>();
    object->name = name;
    // The last index is included because an object without a closing tag may end on a directive;
    // the kind check drops everything else.
    for (std::size_t i = objects[0].first + 1; i <= objects[0].second; ++i)
        if (conf.lines()[i].kind == ConfLine::Kind::Directive)
            object->directives.push_back(to_directive(conf.lines()[i]));
    return object;
}

void set_drv_init(const char *fn, const char *key, const char *keyval, int nstrings,
                  const char *const *strings)
{
    std::string f = arg("function", fn);
    // Without this check a key with a null value would match no Init line, and set_init would add
    // a new line instead of replacing the old one.
    if (key && !keyval)
        fail("No value was given for the key " + std::string(key) + ".");
    Params params = pairs(nstrings, strings);
    edit(1, [&](ObjConf &conf) { return conf.set_init(f, key, keyval, params); });
}

void delete_drv_init(const char *fn)
{
    std::string f = arg("function", fn);
    edit(1, [&](ObjConf &conf) { return conf.delete_init(f, nullptr, nullptr); });
}

void delete_specific_drv_init(const char *fn, const char *key, const char *value)
{
    std::string f = arg("function", fn);
    // The key must be given: a null one would widen the match to every Init line of fn.
    std::string k = arg("key", key);
    std::string v = arg("value", value);
    edit(1, [&](ObjConf &conf) { return conf.delete_init(f, k.c_str(), v.c_str()); });
}

void add_pblock(int which, const char *obj, const char *directive, const char *fn, int nstrings,
                const char *const *strings)
{
    std::string o = arg("object name", obj);
    std::string d = arg("directive", directive);
    std::string f = arg("function", fn);
    Params params = pairs(nstrings, strings);
    // add_directive throws ConfError when the object does not exist; edit turns that into the
    // error page.
    edit(which, [&](ObjConf &conf) { return conf.add_directive(o, d, f, params); });
}

void delete_pblock(int which, const char *obj, const char *directive, const char *fn,
                   const char *key, const char *value)
{
    std::string o = arg("object name", obj);
    std::string d = arg("directive", directive);
    std::string f = arg("function", fn);
    std::string k = arg("key", key);
    std::string v = arg("value", value);
    // Unlike grab_pblock, which looks in the first object of that name, this reaches into every
    // object that bears it.
    edit(which, [&](ObjConf &conf) { return conf.delete_directives(o, d, f, k.c_str(), v.c_str()); });
}

void add_object(int which, const char *name)
{
    std::string n = arg("object name", name);
    edit(which, [&](ObjConf &conf) { return conf.add_object(n); });
}

void delete_object(int which, const char *name)
{
    std::string n = arg("object name", name);
    edit(which, [&](ObjConf &conf) { return conf.delete_object(n); });
}
