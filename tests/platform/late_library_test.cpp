// Libraries opened when first used: a present library gives its functions
// typed as declared, a missing library or name gives null, never a crash.
#include <gtest/gtest.h>
#include <zlib.h>

#include "late_library.h"

namespace {

TEST(LateLibrary, PresentFunctionsAndMissingOnes) {
  struct Case {
    const char* soname;
    const char* name;
    bool available, found;
  } cases[] = {
      {"libz.so.1", "zlibVersion", true, true},
      {"libz.so.1", "no_such_function_here", true, false},
      {"libno-such-library.so.0", "zlibVersion", false, false},
      {"", "zlibVersion", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.name);
    vt::LateLibrary lib(c.soname);
    EXPECT_EQ(lib.Available(), c.available);
    EXPECT_EQ(lib.Symbol(c.name) != nullptr, c.found);
  }
  // Typed as the header declares it, and callable.
  vt::LateLibrary z("libz.so.1");
  auto version = z.Function(&zlibVersion, "zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), ZLIB_VERSION);
}

}  // namespace
