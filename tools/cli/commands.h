// The subcommands of the zelt tool. Each takes argv from its own name on
// and returns the process exit code.
#pragma once

#include <vector>

#include "common/cli.h"
#include "common/setup.h"

namespace zelt_tool {

const Command &demo_command();
const Command &calibrate_command();
const Command &locate_command();
const Command &track_command();

int run_demo(int argc, char **argv);
int run_calibrate(int argc, char **argv);
int run_locate(int argc, char **argv);
int run_track(int argc, char **argv);

// For zelt follow (cli/follow_cmd.cpp): a command with the camera setup
// options, and the stored calibration, its setup and an instance as zelt
// track makes them.
Command with_setup_options(Command c, std::vector<OptSpec> own);
bool load_track_setup(const Args &a, const std::string &name, CameraSetup *setup,
                      zelt::Calibration *cal, LibraryOutput *lib, zelt::Instance *inst,
                      std::string *error);
#ifdef ZELT_HAVE_ONVIF
const Command &follow_command();
int run_follow(int argc, char **argv);
#endif

}  // namespace zelt_tool
