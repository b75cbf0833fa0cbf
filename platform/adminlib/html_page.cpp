// Page templates, form elements and the success page.
#include "session.hpp"
#include "transaction.hpp"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vorpalix {
namespace {

// Set by return_success and cleared by set_referer, so that the closing tags are written once and
// only after a page was begun.
bool success_open = false;

// The directive name of a template line "<!--#NAME ...-->", or "" for other lines.
std::string directive_name(const char *line)
{
    if (!line)
        return "";
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (std::strncmp(p, "<!--#", 5) != 0)
        return "";
    p += 5;
    const char *start = p;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
        ++p;
    std::string name(start, static_cast<std::size_t>(p - start));
    const char *end = std::strstr(p, "-->");
    // The name must be followed by a space, a tab or the closing mark, so SUB-MIT is not read as
    // SUB. Text between a space and the closing mark is ignored.
    if (name.empty() || !end || (end != p && *p != ' ' && *p != '\t'))
        return "";
    // Steps over the three characters of the closing mark; after it only white space, such as the
    // line end that fgets keeps, may follow.
    for (end += 3; *end; ++end)
        if (!std::isspace(static_cast<unsigned char>(*end)))
            return "";
    return name;
}

void out(const std::string &text) { std::fputs(text.c_str(), stdout); }

} // namespace
} // namespace vorpalix

using namespace vorpalix;

void AdmFileCloser::operator()(std::FILE *f) const
{
    if (f)
        std::fclose(f);
}

AdmHtmlFile open_html_file(const char *name)
{
    mark_page_begun();
    // Names with a slash and the two dot names are refused, so the name can only be an entry
    // directly in template_dir.
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, ".") == 0)
        return nullptr;
    std::string path = current_config().template_dir + "/" + name;
    return AdmHtmlFile(std::fopen(path.c_str(), "re"));
}

bool next_html_line(std::FILE *file, char *line, std::size_t size)
{
    // With size 1 there would be room for the terminating zero alone, and no byte of the template
    // could be read.
    if (!file || !line || size < 2)
        return false;
    int n = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    return std::fgets(line, n, file) != nullptr;
}

int parse_line(const char *line, const AdmConfig *config)
{
    std::string name = directive_name(line);
    if (name == "INSTANCE") {
        out(html_escape((config ? *config : current_config()).server_id) + "\n");
        return 0;
    }
    if (name == "SUBMIT") {
        out("<INPUT TYPE=\"submit\" VALUE=\"OK\"> <INPUT TYPE=\"reset\" VALUE=\"Reset\">\n");
        return 0;
    }
    return 1;
}

bool directive_is(const char *line, const char *name)
{
    // directive_name gives an empty string for ordinary lines, so without the check on *name an
    // empty name would match each of them.
    return name && *name && directive_name(line) == name;
}

void output_input(const char *type, const char *name, const char *value, const char *extra)
{
    std::string tag = "<INPUT TYPE=\"" + html_escape(type ? type : "text") + "\"";
    if (name)
        tag += " NAME=\"" + html_escape(name) + "\"";
    // A null value leaves the attribute out, while an empty string writes an empty VALUE.
    if (value)
        tag += " VALUE=\"" + html_escape(value) + "\"";
    // Written without escaping, so the caller must pass finished attribute text.
    if (extra && *extra)
        tag += std::string(" ") + extra;
    out(tag + ">");
}

void return_success(const char *message)
{
    // The run's edits are written before the page claims success.
    commit_changes();
    mark_page_begun();
    out("<HTML><HEAD><TITLE>Success</TITLE></HEAD>\n<BODY>\n<H2>Success</H2>\n<P>");
    out(html_escape(message ? message : ""));
    out("</P>\n");
    success_open = true;
}

void set_referer(const AdmConfig *)
{
    // Comes before the early return so that the transaction ends also when no success page was
    // begun.
    end_transaction();
    if (!success_open)
        return;
    const char *script = std::getenv("SCRIPT_NAME");
    if (script && script[0] == '/')
        out("<P><A HREF=\"" + html_escape(script) + "\">Back to the form</A></P>\n");
    out("</BODY></HTML>\n");
    success_open = false;
    std::fflush(stdout);
}
