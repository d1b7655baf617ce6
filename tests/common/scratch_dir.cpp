// Every test process works in a fresh folder of its own under the test
// directory, so trace files of tests that ctest runs in parallel never meet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Environment {
 public:
  void SetUp() override {
    // create_directory reports whether it made the folder, so two processes
    // never share one (the same guarantee as mkdtemp, on every platform).
    std::random_device seed;
    std::mt19937_64 gen((static_cast<uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "run-%012llx",
                    static_cast<unsigned long long>(gen() & 0xffffffffffffULL));
      std::error_code ec;
      if (fs::create_directory(name, ec)) {
        fs::current_path(name, ec);
        if (!ec) return;
        break;
      }
    }
    std::perror("scratch dir");
    std::abort();
  }
};

const auto *const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchDir);

}  // namespace
