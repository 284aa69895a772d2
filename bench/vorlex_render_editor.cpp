// vorlex_render_editor: draws the plug-in's editor, built exactly as a host opens it, into a
// PNG file, so that every page can be looked at without a display.
//
//   vorlex_render_editor OUT.png [--width W] [--height H] [--theme dark|light]
//                        [--page design|player|composer] [--dialog TEXT] [--resources DIR]
//
// --dialog opens the message dialog with TEXT ("\n" in TEXT starts a new line) and one
// "OKAY" button. --resources names the folder whose fonts/ holds the editor's fonts (the
// source tree's resources/ by default).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/theme_palette.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "plugin/vorlex.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: vorlex_render_editor OUT.png [--width W] [--height H] "
               "[--theme dark|light]\n"
               "                            [--page design|player|composer] [--dialog TEXT] "
               "[--resources DIR]\n");
}

bool ParseSize(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || value < 1 || value > 16384) return false;
  out = static_cast<int>(value);
  return true;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, page = "design", theme = "dark", dialog;
  std::string resources = VORLEX_SOURCE_RESOURCES;
  int width = 1392, height = 783;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--width" && hasValue) {
      if (!ParseSize(argv[++i], width)) return PrintUsage(stderr), 2;
    } else if (arg == "--height" && hasValue) {
      if (!ParseSize(argv[++i], height)) return PrintUsage(stderr), 2;
    } else if (arg == "--theme" && hasValue) {
      theme = argv[++i];
    } else if (arg == "--page" && hasValue) {
      page = argv[++i];
    } else if (arg == "--dialog" && hasValue) {
      dialog = Unescape(argv[++i]);
    } else if (arg == "--resources" && hasValue) {
      resources = argv[++i];
    } else if (out.empty() && arg.rfind("--", 0) != 0) {
      out = arg;
    } else {
      std::fprintf(stderr, "vorlex_render_editor: unknown or incomplete option %s\n", arg.c_str());
      PrintUsage(stderr);
      return 2;
    }
  }
  if (out.empty() || (theme != "dark" && theme != "light") ||
      (page != "design" && page != "player" && page != "composer")) {
    PrintUsage(stderr);
    return 2;
  }

  vorlex::ApplyThemePalette(theme == "dark" ? 1 : 0);
  vorlex::Vorlex plugin{kit::InstanceInfo{}};
  plugin.editorResourceFolder = resources;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.workspace.playerView = page == "player";
    plugin.state.workspace.cabSimView = page == "composer";
  }
  auto graphics = kit::MakeEditor(plugin, width, height);
  if (!graphics) {
    std::fprintf(stderr, "vorlex_render_editor: the plug-in made no editor\n");
    return 1;
  }
  plugin.EditorOpened(graphics.get());
  if (!dialog.empty() && plugin.editor) {
    plugin.editor->ShowMessageDialog(dialog, {vorlex::DialogButton("OKAY")});
  }
  plugin.OnIdle();
  graphics->DrawFrame();
  const bool written = graphics->WritePNG(out);
  plugin.EditorClosing();
  graphics.reset();
  if (!written) {
    std::fprintf(stderr, "vorlex_render_editor: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %d x %d, %s theme, %s page\n", out.c_str(), width, height, theme.c_str(),
              page.c_str());
  return 0;
}
