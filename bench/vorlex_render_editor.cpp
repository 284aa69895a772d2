// vorlex_render_editor: draws the plug-in's editor, built exactly as a host opens it, into a
// PNG file, so that every page can be looked at without a display.
//
//   vorlex_render_editor OUT.png [--width W] [--height H] [--theme dark|light]
//                        [--page design|player|composer] [--dialog TEXT] [--resources DIR]
//                        [--demo] [--pool KIND]
//   vorlex_render_editor --all PREFIX [--width W] [--height H] [--demo] ...
//
// --all writes both pages in both themes: PREFIX-design-dark.png, PREFIX-design-light.png,
// PREFIX-player-dark.png and PREFIX-player-light.png. --demo gives the design a title, an
// author, a description and a script with sliders and switches (one bound to MIDI), so the
// player page and the preview have controls to show.
//
// --pool fills the IR pool with an example for the composer page: single, chain, mix,
// invalid, noout, parallel8 or rows64 (4 s IRs); --all with --pool also writes
// PREFIX-composer-dark.png and PREFIX-composer-light.png.
//
// --dialog opens the message dialog with TEXT ("\n" in TEXT starts a new line) and one
// "OKAY" button. --resources names the folder whose fonts/ holds the editor's fonts (the
// source tree's resources/ by default).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "composer_pools.h"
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
               "[--resources DIR] [--demo] [--pool KIND]\n"
               "       vorlex_render_editor --all PREFIX [--width W] [--height H] [--demo]\n");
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

constexpr const char* kDemoScript =
    "# The player's controls\n"
    "slider: \"Drive\"\n"
    "[cc11]\n"
    "gain = 30 + x * 0.6\n"
    "switch, 3: \"Voicing\", \"Dark\", \"Balanced\", \"Bright\"\n"
    "treble = 40, 58, 75\n"
    "presence = 45, 60, 72\n"
    "slider: \"Low-end tightness of the power amp, before the speaker\"\n"
    "resonance = x\n"
    "switch, 4: \"Boost\"\n"
    "[cc64]\n"
    "dna3 = 100, 140, 180, 220\n"
    "slider: \"Master\"\n"
    "master = x\n";

struct RenderOptions {
  int width = 1392, height = 783;
  std::string resources, dialog, pool;
  bool demo = false;
};

bool Render(const std::string& out, const std::string& page, const std::string& theme,
            const RenderOptions& options) {
  vorlex::Vorlex plugin{kit::InstanceInfo{}};
  // After the constructor, which applies the theme of the user's settings file.
  vorlex::ApplyThemePalette(theme == "dark" ? 1 : 0);
  plugin.editorResourceFolder = options.resources;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.workspace.playerView = page == "player";
    plugin.state.workspace.cabSimView = page == "composer";
    if (options.demo) {
      vorlex::AmpDesign& d = plugin.state.design;
      d.name = "Glasshouse Crunch";
      d.author = "Demo";
      d.description = "Bright crunch for chords; Drive on the expression pedal";
      d.script = kDemoScript;
      d.sections[1] = false;  // PRE II bypassed
      d.bypassGainDb[1] = -3.5;
      d.toneStackPosition = 2;
      d.oversampling = 4;
      plugin.state.workspace.playerControlValues = {72, 1, 35, 2, 80};
    }
    if (!options.pool.empty()) {
      plugin.state.design.cabSimPool = vorlex::bench::ExamplePool(options.pool, 4 * 48000);
    }
  }
  auto graphics = kit::MakeEditor(plugin, options.width, options.height);
  if (!graphics) {
    std::fprintf(stderr, "vorlex_render_editor: the plug-in made no editor\n");
    return false;
  }
  plugin.EditorOpened(graphics.get());
  if (!options.dialog.empty() && plugin.editor) {
    plugin.editor->ShowMessageDialog(options.dialog, {vorlex::DialogButton("OKAY")});
  }
  plugin.OnIdle();
  graphics->DrawFrame();
  const bool written = graphics->WritePNG(out);
  plugin.EditorClosing();
  graphics.reset();
  if (!written) {
    std::fprintf(stderr, "vorlex_render_editor: cannot write %s\n", out.c_str());
    return false;
  }
  std::printf("%s: %d x %d, %s theme, %s page\n", out.c_str(), options.width, options.height,
              theme.c_str(), page.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, page = "design", theme = "dark", all;
  RenderOptions options;
  options.resources = VORLEX_SOURCE_RESOURCES;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--width" && hasValue) {
      if (!ParseSize(argv[++i], options.width)) return PrintUsage(stderr), 2;
    } else if (arg == "--height" && hasValue) {
      if (!ParseSize(argv[++i], options.height)) return PrintUsage(stderr), 2;
    } else if (arg == "--theme" && hasValue) {
      theme = argv[++i];
    } else if (arg == "--page" && hasValue) {
      page = argv[++i];
    } else if (arg == "--dialog" && hasValue) {
      options.dialog = Unescape(argv[++i]);
    } else if (arg == "--resources" && hasValue) {
      options.resources = argv[++i];
    } else if (arg == "--all" && hasValue) {
      all = argv[++i];
    } else if (arg == "--pool" && hasValue) {
      options.pool = argv[++i];
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (out.empty() && arg.rfind("--", 0) != 0) {
      out = arg;
    } else {
      std::fprintf(stderr, "vorlex_render_editor: unknown or incomplete option %s\n", arg.c_str());
      PrintUsage(stderr);
      return 2;
    }
  }
  if (!all.empty()) {
    if (!out.empty()) return PrintUsage(stderr), 2;
    for (const char* p : {"design", "player"}) {
      for (const char* t : {"dark", "light"}) {
        if (!Render(all + "-" + p + "-" + t + ".png", p, t, options)) return 1;
      }
    }
    if (!options.pool.empty()) {
      for (const char* t : {"dark", "light"}) {
        if (!Render(all + "-composer-" + t + ".png", "composer", t, options)) return 1;
      }
    }
    return 0;
  }
  if (out.empty() || (theme != "dark" && theme != "light") ||
      (page != "design" && page != "player" && page != "composer")) {
    PrintUsage(stderr);
    return 2;
  }
  return Render(out, page, theme, options) ? 0 : 1;
}
