// Posted form input: application/x-www-form-urlencoded fields.
#include "session.hpp"

#include <cstdlib>
#include <utility>
#include <vector>

namespace vorpalix {
namespace {

// Reads a posted form body of limited size, splits and decodes it into name and value pairs, and
// keeps them in one list for the whole process. post_begin fills that list and get_cgi_var
// searches it, so lookups find nothing until post_begin has run. A later post_begin replaces the
// list, which ends the life of pointers returned earlier.
constexpr std::size_t max_form_bytes = 1 << 20;

std::vector<std::pair<std::string, std::string>> fields;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string url_decode(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            // A plus sign stands for a space in this format; a literal plus arrives as %2B.
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 &&
                   hex_digit(s[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits
            // after it is copied as it is.
            out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Splitting comes before decoding, so an encoded %26 or %3D stays part of the text. Only the first
// equals sign divides: "x=1=2" gives x the value "1=2".
std::vector<std::pair<std::string, std::string>> parse_form(const std::string &body)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        std::size_t amp = body.find('&', pos);
        if (amp == std::string::npos)
            amp = body.size();
        std::string item = body.substr(pos, amp - pos);
        if (!item.empty()) {
            std::size_t eq = item.find('=');
            if (eq == std::string::npos)
                out.emplace_back(url_decode(item), "");
            else
                out.emplace_back(url_decode(item.substr(0, eq)), url_decode(item.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return out;
}

} // namespace vorpalix

using namespace vorpalix;

void post_begin(std::FILE *in)
{
    mark_page_begun();
    // Without a declared length, asking for one byte over the limit reveals a body that is too
    // long.
    std::size_t want = max_form_bytes + 1;
    bool exact = false;
    if (const char *len = std::getenv("CONTENT_LENGTH"); len && *len) {
        char *end = nullptr;
        unsigned long long n = std::strtoull(len, &end, 10);
        // strtoull accepts a minus sign and wraps the value, hence the separate test.
        if (*end || *len == '-' || n > max_form_bytes)
            fail("The form data's length is not acceptable.");
        want = static_cast<std::size_t>(n);
        exact = true;
    }
    std::string body;
    body.resize(want);
    std::size_t got = want ? std::fread(&body[0], 1, want, in) : 0;
    body.resize(got);
    if (!exact && got > max_form_bytes)
        fail("The form data is too long.");
    if (exact && got < want)
        fail("The form data ended early.");
    fields = parse_form(body);
}

const char *get_cgi_var(const char *name)
{
    if (!name)
        return nullptr;
    // With duplicate names, the first field posted wins.
    for (const auto &f : fields)
        if (f.first == name)
            return f.second.c_str();
    return nullptr;
}
