// In-memory model of one object configuration file (obj.conf) for editing.
//
// The file is kept as its lines: every line remembers its bytes and its line end, so
// comments, blank lines and lines the model does not understand are written back byte
// for byte. Only lines that an edit adds, replaces or removes change.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorpalix {

// An edit or a value the file format cannot hold; nothing is written when it is thrown.
class ConfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Param = std::pair<std::string, std::string>;
using Params = std::vector<Param>;

// Value of the first parameter named key, or nullptr.
const std::string *find_param(const Params &params, const std::string &key);

// Quoted form of a value: "..." with \" and \\ escaped. Throws ConfError for a value the
// format cannot hold (a line break).
std::string quote_value(const std::string &value);

// Checks a parameter name, directive name or function name as they stand unquoted.
void check_word(const std::string &what, const std::string &word);

struct ConfLine {
    enum class Kind { Blank, Comment, Directive, ObjectOpen, ObjectClose, Other };
    std::string text; // the line's bytes without its line end
    std::string eol;  // "\n", "\r\n" or "" for a last line without one
    Kind kind = Kind::Other;
    std::string directive; // Directive lines: the directive's name ("Init", "NameTrans", ...)
    Params params;         // Directive lines: fn first as written; ObjectOpen: its attributes
};

// Parses one line (without its line end).
ConfLine parse_conf_line(const std::string &text);

// Builds a directive line: Directive fn="fn" key="value" ...
ConfLine make_directive_line(const std::string &directive, const std::string &fn,
                             const Params &params);

class ObjConf {
public:
    ObjConf() = default;
    explicit ObjConf(const std::string &bytes);

    std::string bytes() const;
    const std::vector<ConfLine> &lines() const { return lines_; }

    // Line index range [open, close] of each object named name, in file order. close is
    // the index of its </Object> line, or the last line index when the file ends first.
    std::vector<std::pair<std::size_t, std::size_t>> objects_named(const std::string &name) const;

    // Directive lines of the first object named obj with this directive and function, and,
    // when key is given, whose parameter key has this value. Answers line indexes.
    std::vector<std::size_t> find_directives(const std::string &obj, const std::string &directive,
                                             const std::string &fn, const char *key,
                                             const char *value) const;

    // Edits; each answers whether the file changed.
    // Replaces the first Init line with function fn (and key = keyval when key is given) by
    // a new one with params, or adds one after the last Init line.
    bool set_init(const std::string &fn, const char *key, const char *keyval, const Params &params);
    // Removes every Init line with function fn (and key = value when key is given).
    bool delete_init(const std::string &fn, const char *key, const char *value);
    // Adds a directive to object obj unless an equal one is there. A new NameTrans goes
    // before the catch-all "document-root"; others after the last of their kind.
    bool add_directive(const std::string &obj, const std::string &directive, const std::string &fn,
                       const Params &params);
    bool delete_directives(const std::string &obj, const std::string &directive,
                           const std::string &fn, const char *key, const char *value);
    // Appends an empty object unless one with that name exists.
    bool add_object(const std::string &name);
    // Removes every object with that name, with the one blank line in front of each.
    bool delete_object(const std::string &name);

private:
    void insert_line(std::size_t at, ConfLine line);
    std::vector<std::size_t> init_lines(const std::string &fn, const char *key,
                                        const char *value) const;

    std::vector<ConfLine> lines_;
};

} // namespace vorpalix
