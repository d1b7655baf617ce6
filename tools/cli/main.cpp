// zelt: the command-line tool of the ZELTracking library. It tries the
// library on built-in scenes (zelt demo) and runs its three jobs on the
// user's own data (zelt calibrate, zelt locate, zelt track).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#ifdef ZELT_HAVE_SERVE
#include "serve/serve.h"
#endif
#ifdef ZELT_HAVE_ONVIF
#include "domesim/domesim.h"
#endif
#include "zelt/zelt.hpp"

namespace {

void usage(FILE *f) {
  using namespace zelt_tool;
  std::fprintf(f,
               "Usage: zelt COMMAND [OPTIONS] [ARGS]\n\n"
               "Camera linkage of a fixed master camera and a pan-tilt-zoom dome.\n\n"
               "Commands:\n");
  std::vector<const Command *> cmds{&demo_command(), &calibrate_command(), &locate_command(),
                                    &track_command()};
#ifdef ZELT_HAVE_SERVE
  cmds.push_back(&serve_command());
#endif
#ifdef ZELT_HAVE_ONVIF
  cmds.push_back(&follow_command());
  cmds.push_back(&dome_sim_command());
#endif
  for (const Command *c : cmds) {
    std::fprintf(f, "  %-11s %s\n", c->name.c_str(), c->summary.c_str());
  }
  std::fprintf(f,
               "\nRun 'zelt COMMAND --help' for the options of a command.\n"
               "Options: -h, --help (this text), --version.\n");
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zelt_tool;
  if (argc < 2) {
    usage(stderr);
    return kExitUsage;
  }
  const std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    usage(stdout);
    return kExitOk;
  }
  if (cmd == "--version") {
    // The library's version as the loaded library reports it.
    std::printf("zelt %s (library %s)\n", ZELT_VERSION,
                zelt::version_string(zelt::library_version()).c_str());
    return kExitOk;
  }
  if (cmd == "demo") return run_demo(argc - 1, argv + 1);
  if (cmd == "calibrate") return run_calibrate(argc - 1, argv + 1);
  if (cmd == "locate") return run_locate(argc - 1, argv + 1);
  if (cmd == "track") return run_track(argc - 1, argv + 1);
#ifdef ZELT_HAVE_SERVE
  if (cmd == "serve") return run_serve(argc - 1, argv + 1);
#endif
#ifdef ZELT_HAVE_ONVIF
  if (cmd == "follow") return run_follow(argc - 1, argv + 1);
  if (cmd == "dome-sim") return run_dome_sim(argc - 1, argv + 1);
#endif
  std::fprintf(stderr, "zelt: unknown command '%s'\nTry 'zelt --help'.\n", cmd.c_str());
  return kExitUsage;
}
