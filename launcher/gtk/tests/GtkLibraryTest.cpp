#include "launcher/gtk/GtkLibrary.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvex {
namespace {

using ::testing::HasSubstr;

// One test: the table is process-wide and, once bound, stays so.
TEST(GtkLibraryTest, FailuresLeaveTheTableEmptyThenTheInstalledLibraryBindsEveryFunction) {
    const struct {
        const char* library;
        const char* says;
    } failures[] = {
        {"libtarvex-no-such-toolkit.so.0", "libtarvex-no-such-toolkit.so.0"},
        // A library that loads but is not GTK: the first function it lacks is named.
        {"libm.so.6", "libm.so.6: no function g_clear_error"},
    };
    for (const auto& c : failures) {
        EXPECT_THAT(LoadGtk(c.library), HasSubstr(c.says)) << c.library;
        EXPECT_EQ(gtk.gtk_init_check, nullptr) << c.library;
        EXPECT_EQ(gtk.gtk_window_new, nullptr) << c.library;
    }

    ASSERT_EQ(LoadGtk(), "");
#define TARVEX_EXPECT_BOUND(name) EXPECT_NE(gtk.name, nullptr) << #name;
    TARVEX_GTK_FUNCTIONS(TARVEX_EXPECT_BOUND)
#undef TARVEX_EXPECT_BOUND
    EXPECT_EQ(LoadGtk(), "") << "loading again";
}

}  // namespace
}  // namespace tarvex
