// From nothing to the window's first presented frame in the program's no-I/O start-up
// order (plug-in, host start-up, editor, window), against constructing the plug-in alone
// (the reference). Runs its own Xvfb; the settings live in a temporary folder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/app/app_host.h"
#include "kit/app/app_window.h"
#include "kit/core/plugin_module.h"
#include "ratio_reporter.h"

extern char** environ;

namespace vorlex {

namespace {

// A private X server for the run. The display number is chosen here rather than by
// -displayfd: a server of another sandbox on the same machine can hold a number whose lock
// file this one cannot see.
class PrivateXvfb {
 public:
  PrivateXvfb() {
    for (int attempt = 0; attempt < 8 && !ok_; ++attempt) {
      const int number = 300 + static_cast<int>((getpid() * 7 + attempt * 13) % 600);
      const std::string display = ":" + std::to_string(number);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      std::vector<std::string> args = {"Xvfb",         display,     "-screen", "0",
                                       "1920x1080x24", "-nolisten", "tcp",     "-noreset"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
      posix_spawn_file_actions_destroy(&actions);
      if (pid_ <= 0) return;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      for (int i = 0; i < 100 && !ok_; ++i) {
        usleep(50000);
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;  // the number was taken
        ok_ = std::filesystem::exists(socket);
      }
      if (ok_) {
        usleep(100000);
        setenv("DISPLAY", display.c_str(), 1);
      } else {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
  }
  ~PrivateXvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

std::string TempConfig() {
  static const std::string folder = [] {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlex-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::string();
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}

void BM_PluginConstruction(benchmark::State& state) {
  TempConfig();
  for (auto _ : state) {
    auto plugin = kit::MakePlugin(kit::InstanceInfo{});
    benchmark::DoNotOptimize(plugin.get());
  }
}
BENCHMARK(BM_PluginConstruction)->Unit(benchmark::kMillisecond);

void BM_StartupToFirstFrame(benchmark::State& state) {
  static PrivateXvfb xvfb;
  if (!xvfb.Ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const std::string config = TempConfig();
  for (auto _ : state) {
    kit::AppHost host(kit::MakePlugin(kit::InstanceInfo{}));
    host.noIO = true;
    host.SetSettingsPath(config + "/Vorlex/settings.ini");
    host.StartUp();
    host.ApplyAudioDeviceSettings();
    kit::AppWindow window(host, kit::AppFileActions{}, VORLEX_BENCH_RESOURCES);
    std::string error;
    if (!window.Open(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    window.Window()->RunUntil([&] { return window.PresentedFrames() > 0; }, 10000);
    state.PauseTiming();
    window.Quit();
    window.Run();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace vorlex

VORLEX_BENCH_MAIN_WITH_REFERENCE("BM_PluginConstruction")
