/*
 * Runs the standalone program from its arguments to its exit code. The arguments are parsed once
 * up front, because the instance check needs the screenshot path before a host exists, and again
 * into the host once it is built. Host, window and screenshot callback then share this function's
 * locals, and a signal reaches the window only through an atomic flag. Exceptions derived from
 * std::exception end as a message on stderr and exit code 1.
 */
#include "app/standalone_main.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/design_file_actions.h"
#include "app/screenshot.h"
#include "kit/app/app_host.h"
#include "kit/app/app_window.h"
#include "kit/app/single_instance.h"
#include "kit/core/paths.h"
#include "kit/core/plugin_module.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace {

constexpr const char* kProgramName = "Vorlex";
constexpr int kScreenshotDelayMs = 500;

std::atomic<bool> stopRequested{false};

void OnStopSignal(int) {
  stopRequested.store(true);
}

}  // namespace

int RunStandalone(int argc, char** argv) {
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const StandaloneOptions options = ParseStandaloneArguments(args);

    // One interactive program per user; a screenshot run opens no device and ends by itself,
    // so it may run beside one (and then still writes its picture).
    kit::SingleInstanceLock lock;
    // The lock is declared before the host and the window, so it is destroyed after both.
    if (options.screenshotPath.empty()) {
      std::string error;
      switch (lock.Acquire(kit::SingleInstanceLock::LockPath(kProgramName), &error)) {
        case kit::SingleInstanceLock::Result::kHeldByOther:
          kit::RaiseWindowTitled(kProgramName);
          return 0;
        case kit::SingleInstanceLock::Result::kError:
          std::fprintf(stderr, "Vorlex: %s; not checking for another instance\n", error.c_str());
          break;
        case kit::SingleInstanceLock::Result::kAcquired:
          break;
      }
    }

    kit::AppHost host(kit::MakePlugin(kit::InstanceInfo{}));
    // Must precede StartUp and ApplyAudioDeviceSettings, so that noIO is already set when they
    // run.
    ParseStandaloneCommandLine(host, argc, argv);
    host.StartUp();
    const bool audioOk = host.ApplyAudioDeviceSettings();

    const std::string resources = kit::FolderOf(kit::ThisModulePath()) + "Resources/";
    // Null if the module's plug-in is of another type; the window then gets empty file actions.
    auto* plugin = dynamic_cast<Vorlex*>(&host.Plugin());
    kit::AppWindow window(host, plugin ? MakeDesignFileActions(*plugin) : kit::AppFileActions{},
                          resources);
    std::string error;
    if (!window.Open(&error)) {
      std::fprintf(stderr, "Vorlex: %s\n", error.c_str());
      return 1;
    }
    // The audio result is known earlier, but the message has to wait for an open window.
    if (!audioOk) window.ShowMessage("Please check the audio settings\n" + host.LastError());

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    window.SetStopFlag(&stopRequested);

    int exitCode = 0;
    if (!host.screenshotPath.empty()) {
      // Capturing by reference works because the locals outlive Run. Quit follows a failed write
      // too, so the run still ends, with code 2.
      window.AfterFirstFrame(kScreenshotDelayMs, [&] {
        std::string why;
        if (kit::IGraphics* editor = window.Editor();
            !editor || !WriteWindowScreenshotPNG(*editor, host.screenshotPath, &why)) {
          // Without an editor the write is skipped and leaves the reason empty.
          std::fprintf(stderr, "Vorlex: the screenshot was not written: %s\n",
                       why.empty() ? "no editor" : why.c_str());
          exitCode = 2;
        }
        window.Quit();
      });
    }
    window.Run();
    host.StopIO();
    return exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vorlex: %s\n", e.what());
    return 1;
  }
}

}  // namespace vorlex
