// Every test process works in a fresh folder of its own under the test
// directory, so trace files of tests that ctest runs in parallel never meet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class ScratchDir : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string tmpl = "run-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) {
      std::perror("scratch dir");
      std::abort();
    }
  }
};

const auto *const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchDir);

}  // namespace
