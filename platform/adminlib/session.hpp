// State of the administration library for one CGI run, shared by its parts.
#pragma once

#include "vorpalix.h"

#include <string>
#include <utility>
#include <vector>

namespace vorpalix {

// Answers the request with an error page, says why on standard error and ends the
// process with status 1.
[[noreturn]] void fail(const std::string &message);

// Records that the form has begun its answer page (its header is out), so an error page
// does not repeat the header.
void mark_page_begun();

// The instance's configuration; fails when the environment names none.
const AdmConfig &current_config();

// Checks the which-file argument of the object-configuration calls.
void check_which(int which);

// Fields of an application/x-www-form-urlencoded body, in order.
std::vector<std::pair<std::string, std::string>> parse_form(const std::string &body);

// Text made safe to stand in HTML text and quoted attribute values.
std::string html_escape(const std::string &text);

} // namespace vorpalix
