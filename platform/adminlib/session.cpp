// Start-up, instance configuration from the environment, and error pages.
#include "session.hpp"
#include "transaction.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorpalix {

namespace {

// Holds the state of one CGI run that its parts share: whether the answer page has begun, and the
// instance configuration, read from the environment on first use and then kept. Every check that
// fails here goes through fail, which ends the process, so code after such a check can rely on it.
// The error page depends on two facts recorded elsewhere in the run: the page-begun mark decides
// whether a header is sent, and conf_written decides what the user is told about obj.conf.
bool page_begun = false;
bool config_loaded = false;
AdmConfig config;

std::string env(const char *name)
{
    // An unset variable and one set to nothing look the same to callers, so both lead to the
    // fallback name or default.
    const char *v = std::getenv(name);
    return v ? v : "";
}

} // namespace

void fail(const std::string &reason)
{
    // Until the run has written obj.conf, a failure leaves it as it was: the page says so.
    std::string message = reason;
    if (!conf_written()) {
        if (!message.empty() && message.back() != '.')
            message += '.';
        message += " Nothing was changed.";
    }
    // Output the form has already produced goes out ahead of the error text.
    std::fflush(stdout);
    if (!page_begun)
        std::fputs("Content-type: text/html\n\n", stdout);
    std::fputs("<HTML><HEAD><TITLE>Error</TITLE></HEAD>\n<BODY>\n<H2>Error</H2>\n<P>", stdout);
    std::fputs(html_escape(message).c_str(), stdout);
    std::fputs("</P>\n</BODY></HTML>\n", stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "vorpalix: %s\n", message.c_str());
    std::exit(1);
}

void mark_page_begun() { page_begun = true; }

const AdmConfig &current_config()
{
    if (config_loaded)
        return config;
    AdmConfig c;
    c.server_root = env("ADM_SERVER_ROOT");
    if (c.server_root.empty())
        c.server_root = env("PELLMAR_ROOT");
    if (c.server_root.empty())
        fail("No server root is set: set ADM_SERVER_ROOT (or PELLMAR_ROOT).");
    c.server_id = env("ADM_SERVER_ID");
    if (c.server_id.empty())
        c.server_id = env("SERVER_ID");
    if (c.server_id.empty())
        fail("No server instance is set: set ADM_SERVER_ID (or SERVER_ID).");
    // The id becomes part of a directory name, so it must not add path steps. With root /srv and
    // id web1 the file is /srv/https-web1/config/obj.conf.
    if (c.server_id.find('/') != std::string::npos || c.server_id == "." || c.server_id == "..")
        fail("The server instance id \"" + c.server_id + "\" is not a plain name.");
    std::string instance = c.server_root + "/https-" + c.server_id;
    c.config_dir = instance + "/config";
    c.obj_conf = c.config_dir + "/obj.conf";
    c.template_dir = env("ADM_TEMPLATE_DIR");
    if (c.template_dir.empty())
        c.template_dir = c.server_root + "/zeb/admin/html";
    c.change_log = env("ADM_CHANGE_LOG");
    if (c.change_log.empty())
        c.change_log = instance + "/logs/changes";
    // Stored only after every check has passed; later calls return this same object, so changes to
    // the environment after this point have no effect.
    config = std::move(c);
    config_loaded = true;
    return config;
}

void check_which(int which)
{
    if (which != 1)
        fail("Configuration file number " + std::to_string(which) + " is not known.");
}

// Works on one input character at a time and never rereads its output, so the ampersands it adds
// are not escaped again. Escaping a text twice does change it.
std::string html_escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace vorpalix

using namespace vorpalix;

void ADM_Init()
{
    // Error pages and the form's own output share standard output, in order.
    std::setvbuf(stdout, nullptr, _IOFBF, 0);
}

const AdmConfig *get_adm_config() { return &current_config(); }
