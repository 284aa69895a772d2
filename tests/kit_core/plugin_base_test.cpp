/*
 * Checks the plugin base's parameters, saved state, host notifications and settings without a
 * host. Most tests build a CountingPlugin from one small configuration, drive it through its
 * public calls, then read back its values or the callbacks it stored. Where the order of
 * notifications matters, a RecordingLink is attached as the host side. Each test makes its own
 * objects, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kit/core/plugin_base.h"

namespace kit {

namespace {

PluginConfig TwoParamConfig() {
  PluginConfig config;
  // CountingPlugin's constructor sets up indices 0 and 1, so this count and that constructor have
  // to change together.
  config.nParams = 2;
  config.channelIOStr = "1-2 1-1";
  config.plugWidth = 300;
  config.plugHeight = 200;
  config.plugMinWidth = 100;
  config.plugMaxWidth = 900;
  config.plugMinHeight = 50;
  config.plugMaxHeight = 600;
  return config;
}

struct RecordingLink : IPluginHostLink {
  // One list serves all three calls, so a comparison checks their order as well as their
  // arguments.
  std::vector<std::string> calls;
  void BeginInformHostOfParamChange(int idx) override {
    calls.push_back("begin " + std::to_string(idx));
  }
  void InformHostOfParamChange(int idx, double v) override {
    calls.push_back("perform " + std::to_string(idx) + " " + std::to_string(v));
  }
  void EndInformHostOfParamChange(int idx) override {
    calls.push_back("end " + std::to_string(idx));
  }
};

class CountingPlugin : public IPluginBase {
 public:
  CountingPlugin() : IPluginBase(InstanceInfo{}, TwoParamConfig()) {
    GetParam(0)->InitEnum("State changed", 0, 2, "", IParam::kFlagsNone, "", {"off", "on"});
    GetParam(1)->InitDouble("Gain", 0.0, -12.0, 12.0, 0.0, "dB");
  }
  void OnParamChange(int idx) override { changes.push_back(idx); }
  void OnIdle() override { ++idles; }
  // Holds the index of each notified parameter in call order, so a repeated notification shows up
  // as an extra entry.
  std::vector<int> changes;
  int idles = 0;
};

TEST(IParam, EnumerationMapsNormalisedValuesAndTexts) {
  IParam p;
  p.InitEnum("State changed", 0, 2, "", IParam::kFlagsNone, "", {"off", "on"});
  EXPECT_TRUE(p.GetStepped());
  EXPECT_EQ(p.GetNumSteps(), 1);
  EXPECT_EQ(p.GetDisplayText(0), "off");
  EXPECT_EQ(p.GetDisplayText(1), "on");
  // Two values share the range 0 to 1, so 0.7 lands on step 1 and 0.2 on step 0.
  p.SetNormalized(0.7);
  EXPECT_EQ(p.Value(), 1.0);
  p.SetNormalized(0.2);
  EXPECT_EQ(p.Value(), 0.0);
  EXPECT_EQ(p.ParseDisplayText("on"), 1.0);
  EXPECT_FALSE(p.ParseDisplayText("maybe").has_value());
  // A NaN must not be stored: the value was 0 before this call and still reads 0 after it.
  p.Set(std::nan(""));
  EXPECT_EQ(p.Value(), 0.0);
}

TEST(IParam, DoubleDisplayUsesTheCLocaleAndAcceptsItsLabel) {
  IParam p;
  p.InitDouble("Gain", 0.0, -12.0, 12.0, 0.0, "dB");
  EXPECT_EQ(p.GetDisplayText(-1.5), "-1.5");
  EXPECT_EQ(p.ParseDisplayText("3.25 dB"), 3.25);
  // A number beyond the range is clamped to the limit of 12, while "3,5" is refused whole rather
  // than read as 3.
  EXPECT_EQ(p.ParseDisplayText("99"), 12.0);
  EXPECT_FALSE(p.ParseDisplayText("3,5").has_value());
  // The range spans 24, and 0 lies 12 above its lower end, so the result is 12 / 24 = 0.5.
  EXPECT_DOUBLE_EQ(p.ToNormalized(0.0), 0.5);
}

TEST(IPluginBase, SetParameterValueInformsTheHostAndThePlugin) {
  CountingPlugin plugin;
  RecordingLink link;
  plugin.SetHostLink(&link);
  plugin.BeginInformHostOfParamChange(0);
  plugin.SetParameterValue(0, 1.0);
  plugin.EndInformHostOfParamChange(0);
  plugin.BeginInformHostOfParamChange(5);  // no such parameter: nothing reaches the host
  EXPECT_EQ(link.calls, (std::vector<std::string>{"begin 0", "perform 0 1.000000", "end 0"}));
  EXPECT_EQ(plugin.changes, std::vector<int>{0});
}

TEST(IPluginBase, ParametersRoundTripAndAShortChunkChangesNothing) {
  CountingPlugin plugin;
  plugin.GetParam(0)->Set(1);
  plugin.GetParam(1)->Set(-3.5);
  IByteChunk chunk;
  ASSERT_TRUE(plugin.SerializeParams(chunk));
  // Two parameters at eight bytes each; reading them back returns the position after the last one,
  // also 16.
  ASSERT_EQ(chunk.Size(), 16);

  CountingPlugin restored;
  EXPECT_EQ(restored.UnserializeParams(chunk, 0), 16);
  EXPECT_EQ(restored.GetParam(0)->Value(), 1.0);
  EXPECT_EQ(restored.GetParam(1)->Value(), -3.5);

  IByteChunk shortChunk;
  // Twelve bytes hold the first value whole and half of the second. If values were applied while
  // reading, parameter 0 would already have become 1.
  shortChunk.PutBytes(chunk.GetData(), 12);
  CountingPlugin untouched;
  EXPECT_EQ(untouched.UnserializeParams(shortChunk, 0), -1);
  EXPECT_EQ(untouched.GetParam(0)->Value(), 0.0);
  EXPECT_EQ(untouched.GetParam(1)->Value(), 0.0);
  EXPECT_TRUE(untouched.changes.empty());
}

TEST(IPluginBase, StartsWithTheFirstChannelConfigurationAndNoRate) {
  CountingPlugin plugin;
  EXPECT_EQ(plugin.GetSampleRate(), 0.0);
  // The configuration string starts with "1-2", which gives one input and two outputs; "1-1" is
  // the entry at index 1.
  EXPECT_EQ(plugin.NInChansConnected(), 1);
  EXPECT_EQ(plugin.NOutChansConnected(), 2);
  // A negative rate is ignored, so the rate keeps its starting value of 0.
  plugin.SetSampleRate(-5);
  EXPECT_EQ(plugin.GetSampleRate(), 0.0);
  ASSERT_EQ(plugin.GetChannelIOConfigs().size(), 2u);
  EXPECT_EQ(plugin.GetChannelIOConfigs()[1].outputs, 1);
}

TEST(IPluginBase, SampleRateIsReadableWhileAnotherThreadSetsIt) {
  CountingPlugin plugin;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      const double r = plugin.GetSampleRate();
      // The three legal values are the starting rate and the two the loop sets; a half-written
      // double would match none of them. A failed assertion leaves just this lambda, so the join
      // below still returns.
      ASSERT_TRUE(r == 0.0 || r == 44100.0 || r == 96000.0);
    }
  });
  for (int i = 0; i < 10000; ++i) plugin.SetSampleRate(i % 2 ? 44100.0 : 96000.0);
  stop = true;
  reader.join();
}

TEST(IPluginBase, EditorSizeStaysWithinTheConfiguredLimits) {
  CountingPlugin plugin;
  EXPECT_EQ(plugin.GetEditorWidth(), 300);
  // Each side is clamped by itself: width 10 rises to the minimum of 100 and height 10000 drops to
  // the maximum of 600.
  plugin.SetEditorSize(10, 10000);
  EXPECT_EQ(plugin.GetEditorWidth(), 100);
  EXPECT_EQ(plugin.GetEditorHeight(), 600);
  EXPECT_FALSE(plugin.RequestEditorResize(500, 500));  // no editor open
}

TEST(IdleTimer, TicksReachOnIdleOnlyWhileRunning) {
  CountingPlugin plugin;
  // The first tick counts without a start call, so the timer is already running when the plugin
  // has been built.
  plugin.GetIdleTimer().Tick();
  plugin.GetIdleTimer().Stop();
  plugin.GetIdleTimer().Tick();
  EXPECT_EQ(plugin.idles, 1);
  EXPECT_EQ(plugin.GetIdleTimer().IntervalMs(), 20);
}

TEST(ChannelIO, MalformedPairsAreSkipped) {
  // "x-1" has no input number, "2-" no output number and "-1-1" a leading minus. The pairs around
  // them survive in order, so 3-4 becomes entry 1.
  const auto configs = ParseChannelIOConfigs(" 1-2  x-1 2- 3-4 -1-1 ");
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].outputs, 2);
  EXPECT_EQ(configs[1].inputs, 3);
  // 0x0001 is the 1, 0x00 the 0 and 0x0B the 11. The character code below puts its first letter in
  // the highest byte, 'T' being 0x54.
  EXPECT_EQ(VersionString(0x0001000B), "1.0.11");
  EXPECT_EQ(FourCharCode("Trnw"), 0x54726E77u);
}

}  // namespace

}  // namespace kit
