#pragma once
// A plug-in with its own preset folders in a fresh temporary folder, an editor that can be
// opened on the kit's in-process services (prompts answered from a queue the test fills),
// and small helpers for design files, WAV files and the dialog's buttons.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/design_document.h"
#include "editor/vorlex_gui_control.h"
#include "kit/core/plugin_module.h"
#include "kit/graphics/graphics.h"
#include "kit/graphics/platform.h"
#include "plugin/vorlex.h"

namespace vorlex {

namespace fs = std::filesystem;

class ActionsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/vorlex-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    factory = root / "factory";
    user = root / "user";
    other = root / "other";
    for (const fs::path& p : {factory, user, other}) fs::create_directories(p);
    plugin = std::make_unique<Vorlex>(kit::InstanceInfo{});
    plugin->editorResourceFolder = VORLEX_TEST_RESOURCES;
    plugin->factoryPresetFolder = factory.string();
    plugin->userPresetFolder = user.string();
    plugin->lastDialogFolder.clear();
  }
  void TearDown() override {
    if (graphics) CloseEditor();
    plugin.reset();
    std::error_code error;
    fs::remove_all(root, error);
  }

  // The editor on services the test owns, so answers can also arrive after it is gone.
  void OpenEditor() {
    graphics = kit::MakeEditor(*plugin, 0, 0);
    ASSERT_TRUE(graphics);
    graphics->SetPlatform(&services);
    plugin->EditorOpened(graphics.get());
    ASSERT_NE(plugin->editor, nullptr);
  }
  void CloseEditor() {
    plugin->EditorClosing();
    graphics.reset();
  }
  void WaitForIdleAnalysis() {
    VorlexGUIControl& e = *plugin->editor;
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> lock(e.analysis.analysisMutex);
        if (!e.analysis.analysisRequested && !e.analysis.analysisProcessing) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::uint64_t AnalysisGeneration() const {
    std::lock_guard<std::mutex> lock(plugin->editor->analysis.analysisMutex);
    return plugin->editor->analysis.analysisGeneration;
  }
  // Answers the prompts that are open (dismissed when no answer is queued).
  void Answer(const std::string& file = std::string()) {
    if (!file.empty()) services.answers.push_back({file, fs::path(file).parent_path().string()});
    services.Poll();
  }
  // Presses a button of the open dialog as a click would: the dialog closes, then the
  // button's action runs.
  void Press(const std::string& label) {
    ASSERT_NE(plugin->editor, nullptr);
    VorlexGUIControl& e = *plugin->editor;
    ASSERT_TRUE(e.dialog.dialogVisible);
    std::function<void()> action;
    bool found = false;
    for (const DialogButton& b : e.dialog.dialogButtons) {
      if (b.label == label) action = b.action, found = true;
    }
    ASSERT_TRUE(found) << label;
    e.ShowMessageDialog(std::string(), {});
    if (action) action();
  }
  std::vector<std::string> ButtonLabels() const {
    std::vector<std::string> labels;
    for (const DialogButton& b : plugin->editor->dialog.dialogButtons) labels.push_back(b.label);
    return labels;
  }
  std::string DialogText() const {
    return plugin->editor && plugin->editor->dialog.dialogVisible
               ? plugin->editor->dialog.dialogMessage
               : std::string();
  }

  // A design file called `name` (the design's name too) in `folder`.
  std::string WriteDesign(const fs::path& folder, const std::string& file, const std::string& name,
                          double gain = 50.0) {
    AmpDesign d;
    MakeDefaultAmpDesign(d);
    d.name = name;
    d.knobs[0] = gain;
    d.createdAt = "2020-01-02T03:04:05Z";
    std::string error;
    const std::string path = (folder / file).string();
    EXPECT_TRUE(WriteDesignFile(path, d, error)) << error;
    return path;
  }
  AmpDesign Design() const {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    return plugin->state.design;
  }
  template <typename F>
  void Change(F change) {
    {
      std::lock_guard<std::mutex> lock(plugin->stateMutex);
      change(plugin->state.design);
    }
    plugin->UpdateDirtyFlag();
  }

  fs::path root, factory, user, other;
  std::unique_ptr<Vorlex> plugin;
  kit::InProcessServices services;  // outlives the graphics
  std::unique_ptr<kit::IGraphics> graphics;
};

// A WAV file of `frames` frames (each channel a decaying ramp) as PCM 16-bit.
inline void WriteWav16(const fs::path& path, double rate, unsigned channels, std::size_t frames) {
  std::vector<std::uint8_t> b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  u32(36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      const double v = (c == 0 ? 0.9 : -0.5) * (1.0 - static_cast<double>(i) / frames);
      u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767.0)));
    }
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace vorlex
