// The subcommands of the zelt tool. Each takes argv from its own name on
// and returns the process exit code.
#pragma once

#include <vector>

#include "common/cli.h"

namespace zelt_tool {

const Command &demo_command();
const Command &calibrate_command();
const Command &locate_command();
const Command &track_command();

int run_demo(int argc, char **argv);
int run_calibrate(int argc, char **argv);
int run_locate(int argc, char **argv);
int run_track(int argc, char **argv);

}  // namespace zelt_tool
