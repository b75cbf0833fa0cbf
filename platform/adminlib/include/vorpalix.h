// vorpalix: the administration library of the host server.
//
// A CGI form of the administration interface uses it to read its form input and page
// template, to read and edit one server instance's object configuration (obj.conf), to
// record changes in the change log and to answer with a success page.
//
// The instance, the template folder and the change log are taken from the environment
// (see docs/admin.md): ADM_SERVER_ROOT (else PELLMAR_ROOT), ADM_SERVER_ID (else
// SERVER_ID), ADM_TEMPLATE_DIR and ADM_CHANGE_LOG.
//
// One run is one transaction on the object configuration: the first call that reads it
// (grab_pblock, grab_object or an edit) locks it and reads it; the lock is kept to
// return_success (or the error page), so no other run reads or writes it in between.
// The edits change the run's copy only; log_change opens the change log at once but
// writes its line after the edits; return_success writes obj.conf once, with all the
// run's edits, then the change-log lines. A run that ends without return_success writes
// nothing to obj.conf.
//
// Errors: a call that cannot do its work (no instance configured, a file that cannot be
// read or written, a value the object configuration cannot hold, an edit of an object
// that does not exist, a change log that cannot be opened) answers the request with an
// error page on standard output, says why on standard error and ends the process with
// status 1. Until return_success has written obj.conf, the file is then as it was before
// the run, and the page says "Nothing was changed."
//
// The first argument of the object-configuration calls selects the file: 1 is the
// instance's object configuration; other values are refused.
#ifndef VORPALIX_H
#define VORPALIX_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where the instance and the form's files are.
struct AdmConfig {
    std::string server_root;  // the server root
    std::string server_id;    // the instance's id: its folder is https-<id>
    std::string config_dir;   // <root>/https-<id>/config
    std::string obj_conf;     // <config_dir>/obj.conf
    std::string template_dir; // the page templates
    std::string change_log;   // the change log
};

// One directive of the object configuration with its parameters in file order
// (fn first).
struct AdmDirective {
    std::string directive;
    std::vector<std::pair<std::string, std::string>> params;
    // Value of the parameter key, or nullptr.
    const char *get(const char *key) const;
};

// One object of the object configuration with its directives.
struct AdmObject {
    std::string name;
    std::vector<AdmDirective> directives;
};

struct AdmFileCloser {
    void operator()(std::FILE *f) const;
};
using AdmHtmlFile = std::unique_ptr<std::FILE, AdmFileCloser>;

// Starts the library for this process; call it first.
void ADM_Init();

// The configuration of the instance named by the environment; library-owned, valid for
// the life of the process. Ends with an error page when no instance is named.
const AdmConfig *get_adm_config();

// The first directive of object obj with this directive and function whose parameter key
// (when key is not null) has the given value; nullptr when there is none.
std::unique_ptr<AdmDirective> grab_pblock(int which, const char *obj, const char *directive,
                                          const char *fn, const char *key, const char *value);

// The first object named name; nullptr when there is none.
std::unique_ptr<AdmObject> grab_object(int which, const char *name);

// Opens the page template name (a plain file name) in the template folder; nullptr when
// it cannot be opened.
AdmHtmlFile open_html_file(const char *name);

// Reads the next template line (with its line end) into line, at most size - 1 bytes;
// a longer line comes in pieces. Answers false at the end of the template.
bool next_html_line(std::FILE *file, char *line, std::size_t size);

// Answers 0 when the line is a template directive the library handles, after writing its
// output; otherwise 1 and the caller handles the line. Directive lines have the form
// <!--#NAME--> alone on their line; the library handles INSTANCE (the instance's id)
// and SUBMIT (the form's OK and Reset buttons).
int parse_line(const char *line, const AdmConfig *config);

// True when the line is the template directive name.
bool directive_is(const char *line, const char *name);

// Writes an INPUT element with this type, name and value; extra is added as it stands
// (for example "checked").
void output_input(const char *type, const char *name, const char *value, const char *extra);

// Reads the posted form (application/x-www-form-urlencoded) from in: CONTENT_LENGTH
// bytes, or everything up to the end when CONTENT_LENGTH is not set; at most 1 MiB.
void post_begin(std::FILE *in);

// The posted value of the field name (the first when it repeats), or nullptr.
const char *get_cgi_var(const char *name);

// Sets the Init line of function fn: the first Init line of fn (whose parameter key has
// the value keyval, when key is not null) is replaced by fn with the nstrings / 2
// name/value pairs of strings; without one, a new Init line goes after the last Init line.
void set_drv_init(const char *fn, const char *key, const char *keyval, int nstrings,
                  const char *const *strings);

// Removes every Init line of function fn.
void delete_drv_init(const char *fn);

// Removes every Init line of function fn whose parameter key has the given value.
void delete_specific_drv_init(const char *fn, const char *key, const char *value);

// Adds the directive with function fn and the nstrings / 2 name/value pairs of strings to
// object obj unless an equal directive is there. A NameTrans goes before the object's
// catch-all "document-root"; other directives after the last of their kind.
void add_pblock(int which, const char *obj, const char *directive, const char *fn, int nstrings,
                const char *const *strings);

// Removes every directive of object obj with this directive and function whose parameter
// key has the given value.
void delete_pblock(int which, const char *obj, const char *directive, const char *fn,
                   const char *key, const char *value);

// Adds an empty object name at the end unless an object of that name exists.
void add_object(int which, const char *name);

// Removes every object named name with its directives.
void delete_object(int which, const char *name);

// Appends "[time] file: message" to the change log; while the run holds edits not yet
// written, the line follows them (see above).
void log_change(const char *file, const char *message);

// Writes the run's edits and their change-log lines (see above), then the success page
// with message; set_referer ends it.
void return_success(const char *message);

// Ends the run's transaction (edits not written by return_success are dropped) and ends
// the success page with the way back to the form (a link to SCRIPT_NAME when the server
// gives it); writes nothing when no success page was begun.
void set_referer(const AdmConfig *config);

#endif
