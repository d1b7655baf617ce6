// The version: the header's macros against the project version the build
// was configured with, and the exported function of the library as built
// and as a host loads it by name.
#include <gtest/gtest.h>

#include <string>

#if defined(__unix__)
#include <dlfcn.h>
#endif

#include "koram_track_fs.h"

namespace {

TEST(Version, HeaderMacrosAreTheProjectVersion) {
  EXPECT_EQ(KORAM_TRACK_FS_VERSION_MAJOR, ZELT_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(KORAM_TRACK_FS_VERSION_MINOR, ZELT_PROJECT_VERSION_MINOR);
  EXPECT_EQ(KORAM_TRACK_FS_VERSION_PATCH, ZELT_PROJECT_VERSION_PATCH);
  EXPECT_EQ(KORAM_TRACK_FS_VERSION, ZELT_PROJECT_VERSION_MAJOR * 10000 +
                                        ZELT_PROJECT_VERSION_MINOR * 100 +
                                        ZELT_PROJECT_VERSION_PATCH);
  // Each part fits its two decimal places, so the number orders versions.
  EXPECT_LT(KORAM_TRACK_FS_VERSION_MINOR, 100);
  EXPECT_LT(KORAM_TRACK_FS_VERSION_PATCH, 100);
}

TEST(Version, TheLibraryReportsTheHeadersNumber) {
  EXPECT_EQ(KORAM_TRACK_FS_Version(), KORAM_TRACK_FS_VERSION);
  // A pure query: the same answer again.
  EXPECT_EQ(KORAM_TRACK_FS_Version(), KORAM_TRACK_FS_Version());
}

TEST(Version, ALoadedSharedLibraryExportsItAndCarriesItInItsName) {
#if defined(__unix__)
  const std::string path = ZELT_SHARED_LIB;
  if (path.find(".so") == std::string::npos) GTEST_SKIP() << "static build: " << path;
  const std::string suffix = ".so." + std::to_string(KORAM_TRACK_FS_VERSION_MAJOR) + "." +
                             std::to_string(KORAM_TRACK_FS_VERSION_MINOR) + "." +
                             std::to_string(KORAM_TRACK_FS_VERSION_PATCH);
  ASSERT_GE(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using version_fn = int32_t (*)(void);
  auto fn = reinterpret_cast<version_fn>(dlsym(lib, "KORAM_TRACK_FS_Version"));
  ASSERT_NE(fn, nullptr) << "KORAM_TRACK_FS_Version is not exported";
  EXPECT_EQ(fn(), KORAM_TRACK_FS_VERSION);
  dlclose(lib);
#else
  GTEST_SKIP() << "no dlopen here";
#endif
}

}  // namespace
