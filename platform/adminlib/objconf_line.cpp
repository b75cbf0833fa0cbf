// Reading and writing single lines of the object configuration format.
#include "objconf.hpp"

#include <cctype>

namespace vorpalix {

namespace {

// Turns the text of one line into a classified ConfLine, and builds new directive lines from their
// parts. Parsing works by elimination: a line starts as Other and gets another kind only when the
// whole of it fits that form, so odd input is kept as text instead of being rejected. Object tags
// and directives share one reader for name=value lists. In the other direction, values are quoted
// with the escapes that reader undoes, and a built line is parsed again before it is returned, so
// its text and its fields agree.
bool is_space(char c) { return c == ' ' || c == '\t'; }

void skip_space(const std::string &s, std::size_t &i)
{
    while (i < s.size() && is_space(s[i]))
        ++i;
}

// Reads name="value" pairs from s at i until the end of s or the character stop.
// Answers false when the text is not such a list.
bool read_params(const std::string &s, std::size_t &i, char stop, Params &out)
{
    for (;;) {
        skip_space(s, i);
        // With stop '\0', as directives use it, only the end of the text ends the list. A stop
        // character is left unread at i, so the caller must still check which of the two ended it.
        if (i == s.size() || (stop && s[i] == stop))
            return true;
        std::size_t key_start = i;
        while (i < s.size() && !is_space(s[i]) && s[i] != '=' && s[i] != '"' && s[i] != stop)
            ++i;
        // One bad word fails the whole list: no name, a name without '=', or a space before the
        // '=', as in fn ="x".
        if (i == key_start || i == s.size() || s[i] != '=')
            return false;
        std::string key = s.substr(key_start, i - key_start);
        ++i; // '='
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // As the server reads it: a backslash takes the next character as it is.
                if (c == '\\' && i < s.size())
                    c = s[i++];
                value += c;
            }
            // The text ran out inside the quotes. This also covers a value whose last quote is
            // escaped, since that quote was taken as data.
            if (!closed)
                return false;
            // A quoted value ends the word.
            if (i < s.size() && !is_space(s[i]) && s[i] != stop)
                return false;
        } else {
            // An unquoted value may be empty, and quotes or backslashes inside it are kept as they
            // stand; escapes count only between quotes.
            while (i < s.size() && !is_space(s[i]) && s[i] != stop)
                value += s[i++];
        }
        out.emplace_back(std::move(key), std::move(value));
    }
}

bool only_space_from(const std::string &s, std::size_t i)
{
    skip_space(s, i);
    return i == s.size();
}

} // namespace

// The pointer leads into params itself, so it must not be used after that list is changed or
// destroyed. With duplicate names the later ones are not seen.
const std::string *find_param(const Params &params, const std::string &key)
{
    for (const auto &p : params)
        if (p.first == key)
            return &p.second;
    return nullptr;
}

// The value a"b\c becomes "a\"b\\c", which read_params turns back into a"b\c.
std::string quote_value(const std::string &value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '\n' || c == '\r')
            throw ConfError("a value of the object configuration cannot hold a line break");
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void check_word(const std::string &what, const std::string &word)
{
    if (word.empty())
        throw ConfError(what + " is empty");
    for (char c : word) {
        // The cast matters: the character tests are undefined for negative values, which bytes
        // above 127 are where char is signed.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::iscntrl(u) || is_space(c) || c == '=' || c == '"' || c == '<' || c == '>')
            throw ConfError(what + " \"" + word + "\" is not a plain word");
    }
}

ConfLine parse_conf_line(const std::string &text)
{
    ConfLine line;
    line.text = text;
    std::size_t i = 0;
    skip_space(text, i);
    if (i == text.size()) {
        line.kind = ConfLine::Kind::Blank;
        return line;
    }
    if (text[i] == '#') {
        line.kind = ConfLine::Kind::Comment;
        return line;
    }
    static const std::string close_tag = "</Object>";
    static const std::string open_tag = "<Object";
    if (text.compare(i, close_tag.size(), close_tag) == 0) {
        if (only_space_from(text, i + close_tag.size()))
            line.kind = ConfLine::Kind::ObjectClose;
        return line;
    }
    if (text.compare(i, open_tag.size(), open_tag) == 0) {
        std::size_t j = i + open_tag.size();
        Params attrs;
        // read_params also succeeds at the end of the text, so the '>' is tested for separately. A
        // space must follow the tag name: "<Objects name=x>" stays Other.
        if (j < text.size() && is_space(text[j]) && read_params(text, j, '>', attrs) &&
            j < text.size() && text[j] == '>' && only_space_from(text, j + 1)) {
            line.kind = ConfLine::Kind::ObjectOpen;
            line.params = std::move(attrs);
        }
        return line;
    }
    if (!std::isalpha(static_cast<unsigned char>(text[i])))
        return line;
    std::size_t name_start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        ++i;
    if (i < text.size() && !is_space(text[i]))
        return line;
    std::string directive = text.substr(name_start, i - name_start);
    Params params;
    // The list is read into a local, so a line that fails here goes back as Other with its
    // directive and params still empty.
    if (!read_params(text, i, '\0', params))
        return line;
    line.kind = ConfLine::Kind::Directive;
    line.directive = std::move(directive);
    line.params = std::move(params);
    return line;
}

ConfLine make_directive_line(const std::string &directive, const std::string &fn,
                             const Params &params)
{
    check_word("the directive name", directive);
    for (char c : directive)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            throw ConfError("the directive name \"" + directive + "\" is not a plain word");
    std::string text = directive + " fn=" + quote_value(fn);
    for (const auto &p : params) {
        check_word("the parameter name", p.first);
        if (p.first == "fn")
            throw ConfError("the parameter \"fn\" is given twice");
        text += " " + p.first + "=" + quote_value(p.second);
    }
    // Parsing the new text fills the fields and catches what the checks above let through: a name
    // such as "1abc" passes them but does not start with a letter, so it comes back as Other.
    ConfLine line = parse_conf_line(text);
    if (line.kind != ConfLine::Kind::Directive)
        throw ConfError("the directive line could not be formed: " + text);
    return line;
}

} // namespace vorpalix
