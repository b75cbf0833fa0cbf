// zebadmin: CGI form that switches the ZEB gateway on or off in a server instance's
// object configuration.
#include <olapi.h>
#include <vorpalix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// A GET request, or none at all, shows the form through ShowPage; other methods apply the posted
// choice by adding or deleting directives. Both paths judge the current state by ZEBPresent, which
// looks only for the iiopexec object. Adding must therefore create that object and deleting must
// remove it, together with the directives that refer to it, or the form and the configuration
// drift apart.
const char ZEB_LIBRARY[] = "libULMiiop10.so";
const char ZEB_FUNCS[] = "IIOPinit,IIOPexec,IIOPNameService";

// The gateway counts as switched on when its object exists.
bool ZEBPresent()
{
    return grab_object(1, "iiopexec") != nullptr;
}

int AddZEBDirectives()
{
    // This test comes before the first change, so an unset root leaves the configuration as it
    // was.
    const char *root = std::getenv("PELLMAR_ROOT");
    if (!root)
        return 0;

    // "<root>/zeb/lib/<library>" fits whatever the root's length.
    std::size_t size = std::strlen(root) + std::strlen("/zeb/lib/") + std::strlen(ZEB_LIBRARY) + 1;
    // With root "/opt/p" the size is 6 + 9 + 15 + 1 = 31, the last byte being for the terminator.
    std::vector<char> libpath(size);
    INTutil_sprintf(libpath.data(), libpath.size(), "%s/zeb/lib/%s", root, ZEB_LIBRARY);

    // Parameters go in as alternating names and values, and the count passed is that of strings,
    // not of pairs: 4 here for two parameters.
    const char *load[] = {"funcs", ZEB_FUNCS, "shlib", libpath.data()};
    set_drv_init("load-modules", "funcs", ZEB_FUNCS, std::size(load), load);
    const char *init[] = {"LateInit", "yes"};
    set_drv_init("IIOPinit", nullptr, nullptr, std::size(init), init);

    // The "name" value ties the translation to the object added below, and DeleteZEBDirectives
    // later finds the directive by it.
    const char *exec_trans[] = {"from", "/iiop", "dir", "/iiop", "name", "iiopexec"};
    add_pblock(1, "default", "NameTrans", "pfx2dir", std::size(exec_trans), exec_trans);
    const char *naming_trans[] = {"from", "/NameService*", "name", "iiopnameservice", "stop", ""};
    add_pblock(1, "default", "NameTrans", "assign-name", std::size(naming_trans), naming_trans);

    add_object(1, "iiopexec");
    add_pblock(1, "iiopexec", "Service", "IIOPexec", 0, nullptr);
    add_object(1, "iiopnameservice");
    add_pblock(1, "iiopnameservice", "Service", "IIOPNameService", 0, nullptr);

    log_change("obj.conf", "ZEB directives added");
    return 1;
}

// Undoes AddZEBDirectives entry by entry. The names and values used as keys must stay equal to
// those written there, or a directive is left behind.
int DeleteZEBDirectives()
{
    delete_specific_drv_init("load-modules", "funcs", ZEB_FUNCS);
    delete_drv_init("IIOPinit");
    delete_pblock(1, "default", "NameTrans", "pfx2dir", "name", "iiopexec");
    delete_pblock(1, "default", "NameTrans", "assign-name", "name", "iiopnameservice");
    delete_object(1, "iiopexec");
    delete_object(1, "iiopnameservice");
    log_change("obj.conf", "ZEB directives deleted");
    return 1;
}

void ShowPage(const char *html_file, const AdmConfig *config)
{
    AdmHtmlFile html = open_html_file(html_file);
    if (!html) {
        std::printf("Unable to open html file");
        return;
    }
    char line[1024];
    while (next_html_line(html.get(), line, sizeof line)) {
        if (parse_line(line, config) == 0)
            continue;
        if (directive_is(line, "ZEB_FORM")) {
            std::printf("<FORM NAME=\"ZEBAdminForm\" METHOD=POST");
        } else if (directive_is(line, "ZEB_ENABLED")) {
            // The state is queried for each button, so exactly one of the two starts out checked.
            output_input("radio", "ZEBEnabled", "0", ZEBPresent() ? "" : "checked");
            std::printf("<B> No </B> <BR>\n");
            output_input("radio", "ZEBEnabled", "1", ZEBPresent() ? "checked" : "");
            std::printf("<B> Yes </B> <BR>\n");
        } else {
            std::fputs(line, stdout);
        }
    }
}

} // namespace

int main()
{
    ADM_Init();
    // Run outside a web server there is no method: show the page as for GET.
    const char *method = std::getenv("REQUEST_METHOD");
    const AdmConfig *config = get_adm_config();

    grab_pblock(1, "default", "NameTrans", "document-root", "address", "NONE");

    std::printf("Content-type: text/html\n\n");

    if (!method || std::strcmp(method, "GET") == 0) {
        ShowPage("zebadmin.html", config);
    } else {
        post_begin(stdin);
        if (const char *enabled = get_cgi_var("ZEBEnabled")) {
            // Text that is not a number reads as 0 and so selects No; a number other than 0 or 1
            // changes nothing.
            int want = std::atoi(enabled);
            // Acting only on a difference keeps a repeated submission from adding the directives
            // twice.
            if (want == 1 && !ZEBPresent())
                AddZEBDirectives();
            else if (want == 0 && ZEBPresent())
                DeleteZEBDirectives();
        }
        return_success("obj.conf successfully modified");
    }
    set_referer(config);
    return 0;
}
