// vorlex_render_editor: draws the plug-in's editor, built exactly as a host opens it, into a
// PNG file, so that every page can be looked at without a display.
//
//   vorlex_render_editor OUT.png [--width W] [--height H] [--theme dark|light]
//                        [--page design|player|composer] [--dialog TEXT] [--resources DIR]
//                        [--demo] [--design FILE.vrx] [--pool KIND]
//   vorlex_render_editor --all PREFIX [--width W] [--height H] [--demo] ...
//
// --all writes both pages in both themes: PREFIX-design-dark.png, PREFIX-design-light.png,
// PREFIX-player-dark.png and PREFIX-player-light.png. --demo gives the design a title, an
// author, a description and a script with sliders and switches (one bound to MIDI), so the
// player page and the preview have controls to show. --design shows a design file (a
// factory design, say) with the player values saved in it.
//
// --pool fills the IR pool with an example for the composer page: single, chain, mix,
// invalid, noout, parallel8 or rows64 (4 s IRs); --all with --pool also writes
// PREFIX-composer-dark.png and PREFIX-composer-light.png.
//
// --dialog opens the message dialog with TEXT ("\n" in TEXT starts a new line) and one
// "OKAY" button. --resources names the folder whose fonts/ holds the editor's fonts (the
// source tree's resources/ by default).
//
// The composer page (and --example-ir on any page) loads an example cabinet IR of 0.5 s at
// 44.1 kHz as the design's single IR and waits for its analysis before drawing. The page
// "analysis" draws the composer page with the analysis views over it in the frame the
// composer gives them, and --plot-mode time|freq|both and --spectrum fft|trend|both pick
// the views.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "composer_pools.h"
#include "design/design_document.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "plugin/vorlex.h"
#include "ui/editor_geometry.h"
#include "ui/theme_palette.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: vorlex_render_editor OUT.png [--width W] [--height H] "
      "[--theme dark|light]\n"
      "                            [--page design|player|composer|analysis] [--dialog TEXT] "
      "[--resources DIR] [--demo] [--design FILE.vrx] [--pool KIND] [--example-ir]\n"
      "                            [--plot-mode time|freq|both] [--spectrum fft|trend|both]\n"
      "                            [--text-boxes FILE (each drawn text's ink box)]\n"
      "       vorlex_render_editor --all PREFIX [--width W] [--height H] [--demo] "
      "[--design FILE.vrx]\n");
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
  std::string resources, dialog, pool, designPath, textBoxes;
  bool demo = false;
  bool exampleIR = false;
  int plotMode = vorlex::kComposerTimeAndFrequency;
  int spectrumMode = vorlex::kSpectrumFFTAndTrend;
};

// A cabinet-like response: a few early reflections, then a noise tail falling by 60 dB in
// 0.3 s through a gentle low-pass, with a resonance near 2.5 kHz.
std::vector<double> ExampleIR(double rate, double seconds) {
  const auto n = static_cast<std::size_t>(rate * seconds);
  std::vector<double> ir(n, 0.0);
  std::uint32_t noise = 12345;
  double low = 0.0;
  const double k = std::exp(-2.0 * 3.141592653589793 * 4000.0 / rate);
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    const double t = static_cast<double>(i) / rate;
    low = (1.0 - k) * white + k * low;
    ir[i] = 0.6 * low * std::pow(10.0, -3.0 * t / 0.3) +
            0.25 * std::sin(2.0 * 3.141592653589793 * 2500.0 * t) * std::exp(-t / 0.004);
  }
  for (std::size_t d : {0u, 37u, 101u, 230u}) {
    if (d < n) ir[d] += d == 0 ? 1.0 : 0.35;
  }
  return ir;
}

// The analysis frame of the composer at its place in the panel, for the "analysis" page.
kit::IRECT AnalysisFrame(const kit::IRECT& bounds, float headerHeight, float s) {
  const float top = bounds.T + headerHeight, bottom = bounds.B - 16.f * s;
  const float w = bounds.W(), h = bottom - top;
  const float panelL = bounds.L + 0.04f * w, panelR = bounds.R - 0.04f * w;
  const float tt = top + 8.f * s + std::min(27.f * s, 0.12f * h) + 12.8f * s;
  return kit::IRECT(panelL + 18.f * s + 180.f * s + 12.8f * s, tt, panelR - 18.f * s,
                    tt + 274.f * s);
}

bool Render(const std::string& out, const std::string& page, const std::string& theme,
            const RenderOptions& options) {
  vorlex::Vorlex plugin{kit::InstanceInfo{}};
  // After the constructor, which applies the theme of the user's settings file.
  vorlex::ApplyThemePalette(theme == "dark" ? 1 : 0);
  plugin.editorResourceFolder = options.resources;
  {
    std::lock_guard<std::mutex> lock(plugin.stateMutex);
    plugin.state.workspace.playerView = page == "player";
    plugin.state.workspace.cabSimView = page == "composer" || page == "analysis";
    if (options.exampleIR || page == "composer" || page == "analysis") {
      vorlex::AmpDesign& d = plugin.state.design;
      d.irSamples = ExampleIR(44100.0, 0.5);
      d.irName = "example cabinet.wav";
      d.sampleRate = 44100.0;
      d.bitDepth = 24;
      d.hasCabSimIR = true;
      d.cabSimEnabled = true;
    }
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
    if (!options.designPath.empty()) {
      vorlex::AmpDesign design;
      std::string error;
      if (!vorlex::ReadDesignFile(options.designPath, design, error)) {
        std::fprintf(stderr, "vorlex_render_editor: %s: %s\n", options.designPath.c_str(),
                     error.c_str());
        return false;
      }
      plugin.state.design = design;
      plugin.state.workspace.playerControlValues = design.playerControlValues;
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
  if (plugin.editor) {
    vorlex::VorlexGUIControl& e = *plugin.editor;
    e.composer.analysis.composerPlotMode = static_cast<vorlex::ComposerPlotMode>(options.plotMode);
    e.composer.analysis.spectrumViewMode =
        static_cast<vorlex::SpectrumViewMode>(options.spectrumMode);
    // The analysis runs on the editor's worker; the picture shows its finished result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(e.analysis.analysisMutex);
        if (e.analysis.analysisReady || !e.analysis.analysisProcessing || !e.AnalysisAvailable())
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  plugin.OnIdle();
  // The idle tick recomputes one plot at a time; a picture shows all five computed.
  if (plugin.editor && page == "design") {
    for (int tick = 0; tick < 4 * vorlex::kPlotCount; ++tick) {
      bool all = true;
      for (int k = 0; k < vorlex::kPlotCount; ++k)
        all = all && plugin.editor->designPlots.plotCache.Valid(k);
      if (all) break;
      plugin.editor->OnEditorIdle();
    }
  }
  std::vector<kit::IGraphics::DrawnText> texts;
  graphics->RecordDrawnTexts(&texts);
  graphics->DrawFrame();
  if (page == "analysis" && plugin.editor) {
    texts.clear();  // the analysis views cover the composer
    const kit::IRECT bounds = graphics->GetBounds();
    const float s = vorlex::EditorScale(bounds);
    const kit::IRECT frame = AnalysisFrame(bounds, vorlex::HeaderFrame(bounds).height, s);
    const vorlex::ThemePalette& palette = vorlex::Palette();
    graphics->FillRect(palette.insetFill, frame);
    graphics->DrawRect(palette.border, frame, std::max(1.f, s));
    plugin.editor->composer.analysis.DrawIRAnalysisViews(*graphics, frame, s);
  }
  graphics->RecordDrawnTexts(nullptr);
  if (!options.textBoxes.empty()) {
    // One line per drawn text: the ink box's left, top, right and bottom, then the text.
    FILE* boxes = std::fopen(options.textBoxes.c_str(), "w");
    if (!boxes) {
      std::fprintf(stderr, "vorlex_render_editor: cannot write %s\n", options.textBoxes.c_str());
      return false;
    }
    for (const auto& t : texts) {
      std::fprintf(boxes, "%.3f %.3f %.3f %.3f %s\n", t.ink.L, t.ink.T, t.ink.R, t.ink.B,
                   t.text.c_str());
    }
    std::fclose(boxes);
  }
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
  options.resources = VORLEX_RENDER_RESOURCES;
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
    } else if (arg == "--text-boxes" && hasValue) {
      options.textBoxes = argv[++i];
    } else if (arg == "--design" && hasValue) {
      options.designPath = argv[++i];
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--example-ir") {
      options.exampleIR = true;
    } else if (arg == "--plot-mode" && hasValue) {
      const std::string m = argv[++i];
      options.plotMode = m == "time"   ? vorlex::kComposerTime
                         : m == "freq" ? vorlex::kComposerFrequency
                                       : vorlex::kComposerTimeAndFrequency;
    } else if (arg == "--spectrum" && hasValue) {
      const std::string m = argv[++i];
      options.spectrumMode = m == "fft"     ? vorlex::kSpectrumFFT
                             : m == "trend" ? vorlex::kSpectrumTrend
                                            : vorlex::kSpectrumFFTAndTrend;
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
      (page != "design" && page != "player" && page != "composer" && page != "analysis")) {
    PrintUsage(stderr);
    return 2;
  }
  return Render(out, page, theme, options) ? 0 : 1;
}
