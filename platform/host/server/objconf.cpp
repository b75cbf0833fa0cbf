// Reading obj.conf.
#include "objconf.hpp"

#include <fstream>
#include <set>
#include <sstream>

namespace olhttpd {

namespace {

// Turns the text of an object configuration into an ObjConf: Init directives in one list, and
// named objects each with their own directives, both in file order. readObjConf loads the file and
// parseObjConf walks its lines, tracking which object is open, while parseParams fills a pblock
// from the name=value part. The first mistake ends the parse with a message, and conf may then be
// partly filled. Function names are only required to be present here; Directive::fn stays null.
const std::set<std::string> &objectDirectives()
{
    static const std::set<std::string> kinds{"AuthTrans", "NameTrans", "PathCheck",
                                             "ObjectType", "Service", "AddLog", "Error"};
    return kinds;
}

// The carriage return counts as blank, so files with CRLF line ends read the same as those with
// plain LF.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits `name="value" name=value ...` from pos on into pb. Answers "" or a message.
std::string parseParams(const std::string &line, size_t pos, pblock *pb)
{
    // Each turn takes one parameter. On an error the parameters before it are already in pb.
    while (true) {
        while (pos < line.size() && isSpace(line[pos]))
            ++pos;
        if (pos >= line.size())
            return std::string();
        size_t eq = pos;
        while (eq < line.size() && line[eq] != '=' && !isSpace(line[eq]) && line[eq] != '"')
            ++eq;
        // Nothing stands before the "=" or the quote, as in a stray ="x".
        if (eq == pos)
            return "parameter name expected";
        // No blank may stand before the equals sign: fn = x stops at the blank and is reported as
        // fn having no value.
        if (eq >= line.size() || line[eq] != '=')
            return "parameter \"" + line.substr(pos, eq - pos) + "\" has no value";
        std::string name = line.substr(pos, eq - pos);
        pos = eq + 1;
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < line.size()) {
                char c = line[pos++];
                // A backslash makes the next character literal, whatever it is: "a\"b" gives a"b,
                // and \n gives the letter n.
                if (c == '\\' && pos < line.size()) {
                    value += line[pos++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return "unterminated quoted value of \"" + name + "\"";
            // Rejects run-together parameters such as a="1"b=2.
            if (pos < line.size() && !isSpace(line[pos]))
                return "white space expected after the value of \"" + name + "\"";
        } else {
            // An unquoted value runs to the next blank, with quotes and backslashes inside it kept
            // as they are. For a= the value is empty.
            while (pos < line.size() && !isSpace(line[pos]))
                value += line[pos++];
        }
        if (!INTpblock_nvinsert(name.c_str(), value.c_str(), pb))
            return "out of memory";
    }
}

} // namespace

// The name must match exactly, including case. The pointer leads into the vector, so adding an
// object may invalidate it.
const HttpObject *ObjConf::find(const std::string &name) const
{
    for (auto &o : objects)
        if (o.name == name)
            return &o;
    return nullptr;
}

bool parseObjConf(const std::string &text, const std::string &path, ObjConf &conf,
                  std::string &error)
{
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Index, not pointer: the vector grows while objects are read.
    long current = -1;
    int openedAt = 0;
    // Reads lineNo by reference, so the message carries the line being read, or whichever number
    // is set just before the call.
    auto fail = [&](const std::string &msg) {
        error = path + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        size_t b = 0;
        while (b < raw.size() && isSpace(raw[b]))
            ++b;
        std::string line = raw.substr(b);
        while (!line.empty() && isSpace(line.back()))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '<') {
            if (line.compare(0, 9, "</Object>") == 0 && line.size() == 9) {
                if (current < 0)
                    return fail("</Object> without an open object");
                current = -1;
                continue;
            }
            if (line.compare(0, 8, "<Object ") == 0 && line.back() == '>') {
                if (current >= 0)
                    return fail("<Object> inside the object \"" + conf.objects[current].name + "\"");
                PblockPtr pb(INTpblock_create(2));
                // Parsing starts at 8, the length of "<Object ", and the closing ">" is cut off
                // first so that it cannot become part of an unquoted value.
                std::string msg = parseParams(line.substr(0, line.size() - 1), 8, pb.get());
                if (!msg.empty())
                    return fail(msg);
                const char *name = INTpblock_findval("name", pb.get());
                if (!name || !*name)
                    return fail("<Object> without a name");
                if (conf.find(name))
                    return fail(std::string("object \"") + name + "\" defined twice");
                // The name is copied into the object here; the pblock it came from is freed at the
                // end of this block.
                conf.objects.push_back(HttpObject{name, {}});
                current = static_cast<long>(conf.objects.size()) - 1;
                openedAt = lineNo;
                continue;
            }
            return fail("unknown tag \"" + line + "\"");
        }
        size_t sp = 0;
        while (sp < line.size() && !isSpace(line[sp]))
            ++sp;
        Directive d;
        d.kind = line.substr(0, sp);
        d.file = path;
        d.line = lineNo;
        // Init lines belong to the whole server and must stand outside objects; the other kinds
        // must stand inside one.
        if (d.kind == "Init") {
            if (current >= 0)
                return fail("Init inside the object \"" + conf.objects[current].name + "\"");
        } else if (objectDirectives().count(d.kind)) {
            if (current < 0)
                return fail(d.kind + " outside an object");
        } else {
            return fail("unknown directive \"" + d.kind + "\"");
        }
        d.params.reset(INTpblock_create(4));
        std::string msg = parseParams(line, sp, d.params.get());
        if (!msg.empty())
            return fail(msg);
        // Server builds error texts from fnName() without testing for null, so a directive without
        // a function name must not get past this point.
        if (!d.fnName() || !*d.fnName())
            return fail(d.kind + " without fn");
        // Moved, not copied, because a Directive owns its pblock through a unique_ptr.
        if (current >= 0)
            conf.objects[current].directives.push_back(std::move(d));
        else
            conf.inits.push_back(std::move(d));
    }
    if (current >= 0) {
        // Points the message at the opening tag instead of the last line of the file.
        lineNo = openedAt;
        return fail("object \"" + conf.objects[current].name + "\" is not closed");
    }
    // Empty text also ends here, as it defines no object.
    if (!conf.find("default")) {
        lineNo = lineNo ? lineNo : 1;
        error = path + ": no object named \"default\"";
        return false;
    }
    return true;
}

bool readObjConf(const std::string &path, ObjConf &conf, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the object configuration";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return parseObjConf(s.str(), path, conf, error);
}

} // namespace olhttpd
