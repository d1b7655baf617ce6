// A zelt subcommand run in process for the tool's tests: its exit code and
// what it printed on standard output and standard error (both captured, so
// nothing reaches the test's own log).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelt_test {

struct CliRun {
  int code;
  std::string out, err;
};

// cmd is a subcommand's entry (run_calibrate, run_locate, ...); args are
// its argv, the command's own name first.
inline CliRun run_cli(int (*cmd)(int, char **), std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = cmd(int(args.size()), argv.data());
  std::string err = testing::internal::GetCapturedStderr();
  return {code, testing::internal::GetCapturedStdout(), err};
}

}  // namespace zelt_test
