// Object configuration model: finding objects and directives and editing them in place.
#include "objconf.hpp"

#include <algorithm>
#include <array>

namespace vorpalix {

namespace {

using Kind = ConfLine::Kind;

// The order in which the server runs an object's directives; a new directive without
// others of its kind goes before the first one that runs later.
int directive_rank(const std::string &directive)
{
    static const std::array<const char *, 7> order = {
        "AuthTrans", "NameTrans", "PathCheck", "ObjectType", "Service", "AddLog", "Error"};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (directive == order[i])
            return static_cast<int>(i);
    // Names outside the list, Init among them, have no place in the order; add_directive puts them
    // after the last of their kind or at the object's end.
    return -1;
}

// Compares exactly, case included, and a line without an fn parameter does not match. A null key
// leaves the other parameters unchecked; a key with a null value matches nothing.
bool directive_matches(const ConfLine &line, const std::string &directive, const std::string &fn,
                       const char *key, const char *value)
{
    if (line.kind != Kind::Directive || line.directive != directive)
        return false;
    const std::string *f = find_param(line.params, "fn");
    if (!f || *f != fn)
        return false;
    if (key) {
        const std::string *v = find_param(line.params, key);
        if (!v || !value || *v != value)
            return false;
    }
    return true;
}

} // namespace

// Splits the bytes into lines and keeps each line end apart from its text: "a\r\nb" gives "a" with
// "\r\n" and "b" with an empty end. bytes() puts the two parts together again, so mixed line ends
// are kept. Empty input gives no lines.
ObjConf::ObjConf(const std::string &bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        std::string text;
        std::string eol;
        if (nl == std::string::npos) {
            text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            text = bytes.substr(pos, nl - pos);
            eol = "\n";
            pos = nl + 1;
        }
        if (!eol.empty() && !text.empty() && text.back() == '\r') {
            text.pop_back();
            eol = "\r\n";
        }
        ConfLine line = parse_conf_line(text);
        line.eol = eol;
        lines_.push_back(std::move(line));
    }
}

std::string ObjConf::bytes() const
{
    std::string out;
    for (const auto &l : lines_)
        out += l.text + l.eol;
    return out;
}

// Answers index pairs in file order, opening and last line both included: an object opened at
// index 3 and closed at 7 gives (3, 7). One without a closing tag ends just before the next
// opening tag or on the last line. A closing tag with no object open is passed over.
std::vector<std::pair<std::size_t, std::size_t>> ObjConf::objects_named(const std::string &name) const
{
    std::vector<std::pair<std::size_t, std::size_t>> found;
    bool open = false;
    std::size_t start = 0;
    auto finish = [&](std::size_t close) {
        const std::string *n = find_param(lines_[start].params, "name");
        if (n && *n == name)
            found.emplace_back(start, close);
        open = false;
    };
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::ObjectOpen) {
            if (open)
                finish(i - 1);
            open = true;
            start = i;
        } else if (lines_[i].kind == Kind::ObjectClose && open) {
            finish(i);
        }
    }
    if (open)
        finish(lines_.size() - 1);
    return found;
}

std::vector<std::size_t> ObjConf::find_directives(const std::string &obj, const std::string &directive,
                                                  const std::string &fn, const char *key,
                                                  const char *value) const
{
    std::vector<std::size_t> found;
    auto objects = objects_named(obj);
    if (objects.empty())
        return found;
    // Only the first object of the name is searched. Its closing line is within the range but is
    // no Directive, so it cannot match.
    for (std::size_t i = objects[0].first + 1; i <= objects[0].second; ++i)
        if (directive_matches(lines_[i], directive, fn, key, value))
            found.push_back(i);
    return found;
}

// Init lines count only outside objects; one inside an object is skipped. The indices ascend,
// which delete_init relies on.
std::vector<std::size_t> ObjConf::init_lines(const std::string &fn, const char *key,
                                             const char *value) const
{
    std::vector<std::size_t> found;
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ConfLine &l = lines_[i];
        if (l.kind == Kind::ObjectOpen)
            inside = true;
        else if (l.kind == Kind::ObjectClose)
            inside = false;
        else if (!inside && directive_matches(l, "Init", fn, key, value))
            found.push_back(i);
    }
    return found;
}

void ObjConf::insert_line(std::size_t at, ConfLine line)
{
    // New lines end like the file's own lines do.
    line.eol = "\n";
    // The first line that has an end sets the style: if it ends in "\r\n", so does the new line.
    // "\n" is for a model without line ends.
    for (const auto &l : lines_)
        if (!l.eol.empty()) {
            line.eol = l.eol;
            break;
        }
    // Without an end on the former last line, the appended text would run on in that same line.
    if (at == lines_.size() && !lines_.empty() && lines_.back().eol.empty())
        lines_.back().eol = line.eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Replaces the first match only, and the whole line: old parameters that are not in params are
// lost. Answers false when the text is already the same.
bool ObjConf::set_init(const std::string &fn, const char *key, const char *keyval, const Params &params)
{
    ConfLine line = make_directive_line("Init", fn, params);
    auto existing = init_lines(fn, key, keyval);
    if (!existing.empty()) {
        ConfLine &old = lines_[existing[0]];
        if (old.text == line.text)
            return false;
        line.eol = old.eol;
        old = std::move(line);
        return true;
    }
    // The place is after the last Init line, else before the first object, else at the end. With
    // Init at 1 and 2 and an object at 3, at becomes 3; with no Init and the first object at 1, it
    // becomes 1.
    std::size_t at = lines_.size();
    bool inside = false;
    bool seen_init = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const ConfLine &l = lines_[i];
        if (l.kind == Kind::ObjectOpen) {
            if (!seen_init && at == lines_.size())
                at = i;
            inside = true;
        } else if (l.kind == Kind::ObjectClose) {
            inside = false;
        } else if (!inside && l.kind == Kind::Directive && l.directive == "Init") {
            at = i + 1;
            seen_init = true;
        }
    }
    insert_line(at, std::move(line));
    return true;
}

bool ObjConf::delete_init(const std::string &fn, const char *key, const char *value)
{
    auto found = init_lines(fn, key, value);
    // Goes back to front, since each erase shifts the lines after it: with 2 and 5 found, erasing
    // 2 first would move 5 to 4.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
    return !found.empty();
}

bool ObjConf::add_directive(const std::string &obj, const std::string &directive,
                            const std::string &fn, const Params &params)
{
    ConfLine line = make_directive_line(directive, fn, params);
    auto objects = objects_named(obj);
    if (objects.empty())
        throw ConfError("the object \"" + obj + "\" does not exist");
    auto [open, close] = objects[0];
    // end is one past the last line of the object's body. With the closing tag at 7 it is 7, so an
    // insertion there lands before the tag; for an unclosed object whose last line is 7 it is 8.
    std::size_t end = lines_[close].kind == Kind::ObjectClose ? close : close + 1;

    // An equal directive has the same name and the same parameters in the same order; the spacing
    // of its text does not matter.
    for (std::size_t i = open + 1; i < end; ++i)
        if (lines_[i].kind == Kind::Directive && lines_[i].directive == directive &&
            lines_[i].params == line.params)
            return false;

    std::size_t at = end;
    bool placed = false;
    if (directive == "NameTrans") {
        // The catch-all document root answers every path, so it must stay last.
        for (std::size_t i = open + 1; i < end && !placed; ++i)
            if (directive_matches(lines_[i], "NameTrans", "document-root", nullptr, nullptr)) {
                // Comments just above it speak of it and stay with it.
                at = i;
                while (at > open + 1 && lines_[at - 1].kind == Kind::Comment)
                    --at;
                placed = true;
            }
    }
    // Runs on after a hit, so at ends up behind the last directive of the kind.
    if (!placed)
        for (std::size_t i = open + 1; i < end; ++i)
            if (lines_[i].kind == Kind::Directive && lines_[i].directive == directive) {
                at = i + 1;
                placed = true;
            }
    int rank = directive_rank(directive);
    // A PathCheck (2) for an object holding only ObjectType (3) and Service (4) goes before the
    // ObjectType. Directives of rank -1 are passed over, and if none ranks later, at stays at end.
    if (!placed && rank >= 0)
        for (std::size_t i = open + 1; i < end && !placed; ++i)
            if (lines_[i].kind == Kind::Directive && directive_rank(lines_[i].directive) > rank) {
                at = i;
                placed = true;
            }
    insert_line(at, std::move(line));
    return true;
}

bool ObjConf::delete_directives(const std::string &obj, const std::string &directive,
                                const std::string &fn, const char *key, const char *value)
{
    std::vector<std::size_t> found;
    for (auto [open, close] : objects_named(obj))
        for (std::size_t i = open + 1; i <= close; ++i)
            if (directive_matches(lines_[i], directive, fn, key, value))
                found.push_back(i);
    // found ascends across all objects of the name, as their ranges follow each other in the file,
    // so erasing from the back keeps the remaining indices valid.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*it));
    return !found.empty();
}

bool ObjConf::add_object(const std::string &name)
{
    if (!objects_named(name).empty())
        return false;
    // The tag is parsed back before anything is inserted, so a name that does not yield an opening
    // tag is refused with the model unchanged.
    ConfLine open = parse_conf_line("<Object name=" + quote_value(name) + ">");
    if (open.kind != Kind::ObjectOpen)
        throw ConfError("the object name \"" + name + "\" cannot be written");
    // A blank line sets the object apart; deleting the object takes it away again.
    if (!lines_.empty())
        insert_line(lines_.size(), parse_conf_line(""));
    insert_line(lines_.size(), std::move(open));
    insert_line(lines_.size(), parse_conf_line("</Object>"));
    return true;
}

bool ObjConf::delete_object(const std::string &name)
{
    auto objects = objects_named(name);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        auto first = lines_.begin() + static_cast<std::ptrdiff_t>(it->first);
        // second is the object's last line itself, while erase takes an end one past it.
        auto last = lines_.begin() + static_cast<std::ptrdiff_t>(it->second) + 1;
        if (it->first > 0 && lines_[it->first - 1].kind == Kind::Blank)
            --first;
        lines_.erase(first, last);
    }
    return !objects.empty();
}

} // namespace vorpalix
