// A resource bundle opened from a static constructor of another file than the library's:
// the library's caches must exist by then, whatever the order of static initialisation.
// This file's objects are initialised before those of the library archive it links, so
// the bundle below is opened first. Run as a plain ctest (a crash at start-up would
// otherwise break test discovery at build time).
#include "Locale.h"
#include "ResourceBundle.h"

#include "resource_test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OpenedAtStartup {
    int status = -1;
    std::string localeString;

    OpenedAtStartup()
    {
        status = 0;
        const std::string path = std::string(NLS_FIXTURES_DIR) + "/locale30/";
        ResourceBundle bundle(U(path.c_str()), Locale(U("de"), U("DE")), status);
        UnicodeString text;
        int get = 0;
        bundle.getString(U("LocaleString"), text, get);
        localeString = narrow(text);
    }
};

const OpenedAtStartup gOpened;

TEST(BundleAtStaticInit, OpensAndReadsBeforeMain)
{
    EXPECT_EQ(gOpened.status, 0);
    EXPECT_EQ(gOpened.localeString, "de_DE");
}

}  // namespace
