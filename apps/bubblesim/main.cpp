// bubblesim: plays a session of the game on the simulated device and prints what happened.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "engine/culture.h"
#include "engine/log.h"
#include "sim/device.h"

namespace {

constexpr const char* kUsage =
    "usage: bubblesim [--seconds N] [--seed N] [--quiet]\n"
    "\n"
    "Boots the game on the simulated device, runs N simulated seconds (default 60) at 60\n"
    "frames per second and prints the timestamped log.\n"
    "\n"
    "  --seconds N   simulated seconds to run (a number > 0, at most 604800)\n"
    "  --seed N      seed of the simulated device's random draws (default 1)\n"
    "  --quiet       the services' diagnostic switches off\n"
    "  --help        this text\n";

struct Args {
  double seconds = 60;
  uint64_t seed = 1;
  bool quiet = false;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "bubblesim: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      (void)name;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--seconds") {
      const auto text = value("--seconds");
      if (!text) return UsageError("--seconds needs a value");
      const auto n = engine::ParseDouble(*text, engine::Culture{});
      if (!n || !(*n > 0) || *n > 604800) return UsageError("--seconds must be a number > 0 and <= 604800, not '" + *text + "'");
      args.seconds = *n;
    } else if (arg == "--seed") {
      const auto text = value("--seed");
      if (!text) return UsageError("--seed needs a value");
      const auto n = engine::ParseInt64(*text);
      if (!n || *n < 0) return UsageError("--seed must be a non-negative integer, not '" + *text + "'");
      args.seed = static_cast<uint64_t>(*n);
    } else if (arg == "--quiet") {
      args.quiet = true;
    } else {
      return UsageError("unknown argument '" + arg + "'");
    }
  }

  sim::DeviceOptions options;
  options.seed = args.seed;
  options.verbose = !args.quiet;
  // The template plays a short session that shows a banner, interstitials and a rewarded video.
  options.gameTemplate = sim::SimGameTemplateOptions::DemoSession();
  options.mediation.defaultUnit.watchSeconds = 12;
  options.analytics.remoteValues["max_placement"] = "bubblesim";
  sim::Device device(options);
  engine::World& world = device.world();
  const auto token = world.log().onLine.Add([](const engine::LogLine& line) {
    std::cout << engine::FormatLogLine(line) << '\n';
  });
  device.Boot();
  world.StepSeconds(args.seconds);
  world.Quit();
  world.log().onLine.Remove(token);
  std::cout.flush();
  return 0;
}
