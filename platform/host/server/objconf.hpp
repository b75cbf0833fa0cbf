// obj.conf: Init directives and objects of NameTrans, PathCheck, ObjectType, Service lines.
#pragma once

#include "olapi.h"

#include <memory>
#include <string>
#include <vector>

namespace olhttpd {

struct PblockDeleter {
    void operator()(pblock *pb) const { INTpblock_free(pb); }
};
using PblockPtr = std::unique_ptr<pblock, PblockDeleter>;

struct Directive {
    std::string kind;   // "Init", "NameTrans", "PathCheck", "ObjectType", "Service", ...
    PblockPtr params;   // every name="value" of the line, "fn" included
    std::string file;
    int line = 0;
    FuncPtr fn = nullptr; // resolved after the Init directives ran
    const char *fnName() const { return INTpblock_findval("fn", params.get()); }
};

struct HttpObject {
    std::string name;
    std::vector<Directive> directives;
};

struct ObjConf {
    std::vector<Directive> inits;
    std::vector<HttpObject> objects;
    const HttpObject *find(const std::string &name) const;
};

// Reads the file; on failure answers false with error "FILE:LINE: message".
bool readObjConf(const std::string &path, ObjConf &conf, std::string &error);
// Parses text as if read from a file named path.
bool parseObjConf(const std::string &text, const std::string &path, ObjConf &conf,
                  std::string &error);

} // namespace olhttpd
