// A real audio run: a private JACK server with its dummy driver (48 kHz, 64-frame periods),
// a client of ours that feeds a tone and records, and the program playing through RtAudio's
// JACK API for three seconds with the test client as its input and output device; and a run on
// the second input channel and the second output pair the settings choose.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kit_x11/xvfb_fixture.h"
#include "program_runner.h"

#include "kit/app/app_host.h"
#include "kit/app/app_window.h"
#include "kit/core/plugin_module.h"

namespace vorlex {
namespace {

using test::ProgramRun;
using test::TempFolder;
using test::WriteWholeFile;

constexpr int kRate = 48000;
constexpr int kPeriod = 64;
constexpr double kToneHz = 220.0;
constexpr int kRecordSeconds = 8;
// The plug-in is silent while it settles after start-up (about a second at most).
constexpr double kSettleSeconds = 1.5;
constexpr double kRunSeconds = 3.0;
constexpr int kAttempts = 5;
// Sanitizer builds run several times slower and with irregular pauses: there the run checks
// the sound and reports its xruns without judging them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kJudgeXruns = false;
#else
constexpr bool kJudgeXruns = true;
#endif

// Our JACK client: output ports of which one carries the tone (the others are silent), and
// input ports recorded into fixed buffers (the process callback never allocates).
struct ToneClient {
  jack_client_t* client = nullptr;
  std::vector<jack_port_t*> out;
  std::size_t toneOn = 0;
  std::vector<jack_port_t*> in;
  std::vector<std::vector<float>> recorded;
  std::atomic<std::size_t> frames{0};
  std::atomic<int> xruns{0};
  std::atomic<bool> restart{false};  // the next period records from the start
  double phase = 0.0;

  jack_port_t* Tone() const { return out[toneOn]; }

  static int Process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<ToneClient*>(arg);
    for (std::size_t p = 0; p < self->out.size(); ++p) {
      auto* buf = static_cast<float*>(jack_port_get_buffer(self->out[p], n));
      for (jack_nframes_t i = 0; i < n; ++i) buf[i] = 0.f;
    }
    auto* tone = static_cast<float*>(jack_port_get_buffer(self->Tone(), n));
    for (jack_nframes_t i = 0; i < n; ++i) {
      tone[i] = static_cast<float>(0.3 * std::sin(self->phase));
      self->phase += 2.0 * M_PI * kToneHz / kRate;
    }
    if (self->restart.exchange(false, std::memory_order_acq_rel))
      self->frames.store(0, std::memory_order_relaxed);
    const std::size_t at = self->frames.load(std::memory_order_relaxed);
    for (std::size_t c = 0; c < self->in.size(); ++c) {
      const auto* buf = static_cast<const float*>(jack_port_get_buffer(self->in[c], n));
      for (jack_nframes_t i = 0; i < n && at + i < self->recorded[c].size(); ++i)
        self->recorded[c][at + i] = buf[i];
    }
    self->frames.store(at + n, std::memory_order_release);
    return 0;
  }
  static int XRun(void* arg) {
    static_cast<ToneClient*>(arg)->xruns.fetch_add(1);
    return 0;
  }
  ~ToneClient() {
    if (client) {
      jack_deactivate(client);
      jack_client_close(client);
    }
  }
};

// The RMS of recorded samples [from, end), and how many were not finite (left out).
double Rms(const std::vector<float>& samples, std::size_t from, std::size_t end,
           std::size_t* nonFinite) {
  double energy = 0.0;
  *nonFinite = 0;
  for (std::size_t i = from; i < end; ++i) {
    const float v = samples[i];
    if (!std::isfinite(v)) {
      ++*nonFinite;
      continue;
    }
    energy += static_cast<double>(v) * v;
  }
  return std::sqrt(energy / static_cast<double>(end - from));
}

class JackRunTest : public kit::XvfbTest {
 protected:
  void TearDown() override {
    tone.reset();
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  bool StartServer(const std::string& name) {
    const std::string jackd =
        kit::DesktopServices::FindProgram("jackd", kit::DesktopServices::DefaultSearchPath());
    if (jackd.empty()) return false;
    std::vector<std::string> args = {jackd,
                                     "-n",
                                     name,
                                     "-d",
                                     "dummy",
                                     "-r",
                                     std::to_string(kRate),
                                     "-p",
                                     std::to_string(kPeriod),
                                     "-C",
                                     "2",
                                     "-P",
                                     "2"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&server, jackd.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }

  // "vtest" with `outputs` ports ("out_1", ...; the tone on port `toneOn`, from 0) and
  // `inputs` recorded ones ("in_1", ...).
  bool OpenClient(const std::string& name, std::size_t outputs = 1, std::size_t toneOn = 0,
                  std::size_t inputs = 2) {
    tone = std::make_unique<ToneClient>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!tone->client && std::chrono::steady_clock::now() < deadline) {
      jack_status_t status;
      tone->client =
          jack_client_open("vtest", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                           &status, name.c_str());
      if (!tone->client) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!tone->client) return false;
    for (std::size_t p = 0; p < outputs; ++p) {
      tone->out.push_back(jack_port_register(tone->client, ("out_" + std::to_string(p + 1)).c_str(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }
    tone->toneOn = toneOn;
    for (std::size_t c = 0; c < inputs; ++c) {
      tone->in.push_back(jack_port_register(tone->client, ("in_" + std::to_string(c + 1)).c_str(),
                                            JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
      tone->recorded.emplace_back(static_cast<std::size_t>(kRate) * kRecordSeconds, 0.f);
    }
    jack_set_process_callback(tone->client, &ToneClient::Process, tone.get());
    jack_set_xrun_callback(tone->client, &ToneClient::XRun, tone.get());
    return jack_activate(tone->client) == 0;
  }

  // Waits (up to 15 s, and while `run` runs) until the program's ports are connected to our
  // tone and to our returns `first` and `first + 1`.
  bool WaitForWiring(std::size_t first, ProgramRun* run = nullptr) {
    auto wired = [&] {
      return jack_port_connected(tone->Tone()) && jack_port_connected(tone->in[first]) &&
             jack_port_connected(tone->in[first + 1]);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((!run || run->Running()) && std::chrono::steady_clock::now() < deadline && !wired())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return wired();
  }

  // True when no xrun came in kRunSeconds with stand-ins for the program's clients: one
  // wired as the program's audio is (our tone into it, its two outputs into our inputs, so
  // the graph runs in the same order) and two idle ones for its MIDI clients.
  bool QuietWindow(const std::string& name) {
    std::vector<jack_client_t*> standIns;
    for (int i = 0; i < 3; ++i) {
      jack_status_t status;
      jack_client_t* c = jack_client_open(
          ("standin" + std::to_string(i)).c_str(),
          static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name.c_str());
      if (!c) continue;
      if (i == 0) {
        passIn = jack_port_register(c, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        for (int k = 0; k < 2; ++k)
          passOut[k] = jack_port_register(c, ("out_" + std::to_string(k + 1)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(c, &PassProcess, this);
      } else {
        jack_set_process_callback(c, &IdleProcess, nullptr);
      }
      jack_activate(c);
      if (i == 0) {
        jack_connect(c, jack_port_name(tone->Tone()), jack_port_name(passIn));
        for (int k = 0; k < 2; ++k)
          jack_connect(c, jack_port_name(passOut[k]), jack_port_name(tone->in[k]));
      }
      standIns.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // after the graph changes
    const int before = tone->xruns.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kRunSeconds * 1000)));
    const bool quiet = tone->xruns.load() == before;
    for (jack_client_t* c : standIns) {
      jack_deactivate(c);
      jack_client_close(c);
    }
    return quiet;
  }
  static int IdleProcess(jack_nframes_t, void*) { return 0; }
  static int PassProcess(jack_nframes_t n, void* arg) {
    auto* self = static_cast<JackRunTest*>(arg);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->passIn, n));
    for (auto* port : self->passOut) {
      auto* out = static_cast<float*>(jack_port_get_buffer(port, n));
      for (jack_nframes_t i = 0; i < n; ++i) out[i] = in[i];
    }
    return 0;
  }
  jack_port_t* passIn = nullptr;
  std::array<jack_port_t*, 2> passOut{};

  TempFolder dir;
  pid_t server = -1;
  std::unique_ptr<ToneClient> tone;
};

TEST_F(JackRunTest, ProgramPlaysThroughJack) {
  const std::string name = "vorlex-test-" + std::to_string(getpid());
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  ASSERT_TRUE(StartServer(name)) << "jackd is not installed (scripts/setup installs jackd2)";
  ASSERT_TRUE(OpenClient(name)) << "the JACK server did not come up";
  ASSERT_EQ(jack_get_sample_rate(tone->client), static_cast<jack_nframes_t>(kRate));
  ASSERT_EQ(jack_get_buffer_size(tone->client), static_cast<jack_nframes_t>(kPeriod));

  // The devices are chosen by name: the test client is the program's input and output.
  WriteWholeFile(dir / "config/Vorlex/settings.ini",
                 "[audio]\napi = jack\ninput_device = vtest\noutput_device = vtest\n"
                 "sample_rate = 48000\nbuffer_size = 64\n");
  const auto env = ProgramRun::Environment(
      dir.Path(), {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"});

  // On a busy machine the dummy driver reports an xrun now and then also with only idle
  // clients. So each run is preceded by as long a window with stand-ins for the program's
  // clients (QuietWindow); runs are repeated until one has no xrun, and the test fails when
  // none had, unless every window showed the machine too busy to tell.
  std::string xrunReport;
  bool judged = false, clean = false;
  for (int attempt = 0; attempt < (kJudgeXruns ? kAttempts : 1) && !clean; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
    const bool quiet = QuietWindow(name);
    ProgramRun run({}, env, dir.Path());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(WaitForWiring(0, &run)) << run.Stderr();
    tone->restart.store(true);  // record from here
    const int xrunsBefore = tone->xruns.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kRunSeconds * 1000)));
    const std::size_t endAt = std::min(tone->frames.load(), tone->recorded[0].size());
    const int xruns = tone->xruns.load() - xrunsBefore;
    xrunReport += " " + std::to_string(xruns) + (quiet ? "" : " (busy machine)");
    judged = judged || quiet;
    clean = xruns == 0;
    ASSERT_TRUE(run.Running()) << run.Stderr();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(20000), 0) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("Please check"), std::string::npos) << run.Stderr();

    // About three seconds of periods went by; after the plug-in's start-up settle both
    // outputs carry the processed tone.
    EXPECT_GT(endAt, static_cast<std::size_t>(2.5 * kRate));
    const std::size_t from = static_cast<std::size_t>(kSettleSeconds * kRate);
    ASSERT_LT(from + kRate / 2, endAt);
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      std::size_t nonFinite = 0;
      const double rms = Rms(tone->recorded[c], from, endAt, &nonFinite);
      EXPECT_EQ(nonFinite, 0u);
      EXPECT_GT(rms, 1e-3) << "the output was silent";
      EXPECT_LE(rms, 1.0);
    }
  }
  std::printf("xruns in each run:%s\n", xrunReport.c_str());
  if (kJudgeXruns && (judged || clean)) {
    EXPECT_TRUE(clean) << "xruns in each run:" << xrunReport;
  } else {
    std::printf("xruns not judged (%s)\n",
                kJudgeXruns ? "the machine was too busy" : "sanitizer build");
  }
}

// A guitar on the second input of an interface, the speakers on its second output pair: the
// program hears that input only (the first carries silence) and plays on that pair only.
TEST_F(JackRunTest, ProgramUsesTheChosenInputChannelAndOutputPair) {
  const std::string name = "vorlex-test-" + std::to_string(getpid());
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  ASSERT_TRUE(StartServer(name)) << "jackd is not installed (scripts/setup installs jackd2)";
  ASSERT_TRUE(OpenClient(name, 2, 1, 4)) << "the JACK server did not come up";
  WriteWholeFile(dir / "config/Vorlex/settings.ini",
                 "[audio]\napi = jack\ninput_device = vtest\noutput_device = vtest\n"
                 "input_channel = 2\noutput_channels = 3-4\nsample_rate = 48000\n"
                 "buffer_size = 64\n");
  const auto env = ProgramRun::Environment(
      dir.Path(), {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"});
  ProgramRun run({}, env, dir.Path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(WaitForWiring(2, &run)) << run.Stderr();
  EXPECT_FALSE(jack_port_connected(tone->out[0]));
  tone->restart.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kRunSeconds * 1000)));
  const std::size_t endAt = std::min(tone->frames.load(), tone->recorded[0].size());
  ASSERT_TRUE(run.Running()) << run.Stderr();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(20000), 0) << run.Stderr();
  EXPECT_EQ(run.Stderr().find("Please check"), std::string::npos) << run.Stderr();

  const std::size_t from = static_cast<std::size_t>(kSettleSeconds * kRate);
  ASSERT_LT(from + kRate / 2, endAt);
  for (std::size_t c = 0; c < 4; ++c) {
    SCOPED_TRACE("output " + std::to_string(c + 1));
    std::size_t nonFinite = 0;
    const double rms = Rms(tone->recorded[c], from, endAt, &nonFinite);
    EXPECT_EQ(nonFinite, 0u);
    if (c >= 2) {
      EXPECT_GT(rms, 1e-3) << "the chosen pair was silent: the tone on input 2 was not heard";
    } else {
      EXPECT_FALSE(jack_port_connected(tone->in[c]));
      EXPECT_EQ(rms, 0.0);
    }
  }
}

// The preferences offer every channel the chosen devices have; what is chosen there is
// applied by Apply (the stream is wired anew) and kept in settings.ini.
TEST_F(JackRunTest, PreferencesChooseTheInputChannelAndTheOutputPair) {
  const std::string name = "vorlex-test-" + std::to_string(getpid());
  setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("HOME", dir.Path().c_str(), 1);
  ASSERT_TRUE(StartServer(name)) << "jackd is not installed (scripts/setup installs jackd2)";
  // Three sends (the tone on the third) and four returns.
  ASSERT_TRUE(OpenClient(name, 3, 2, 4)) << "the JACK server did not come up";
  const std::string settingsPath = dir / "config/Vorlex/settings.ini";
  WriteWholeFile(settingsPath,
                 "[audio]\napi = jack\ninput_device = vtest\noutput_device = vtest\n"
                 "sample_rate = 48000\nbuffer_size = 256\n");
  kit::AppHost host(kit::MakePlugin(kit::InstanceInfo{}));
  host.SetSettingsPath(settingsPath);
  host.StartUp();
  ASSERT_TRUE(host.ApplyAudioDeviceSettings()) << host.LastError();
  kit::AppWindow window(host, kit::AppFileActions{}, std::string(VORLEX_TEST_FONTS_DIR) + "/../");
  std::string error;
  ASSERT_TRUE(window.Open(&error)) << error;
  kit::IGraphics& frame = window.Frame();
  auto press = [&](const kit::IRECT& r) {
    frame.OnMouseDown(r.MW(), r.MH(), kit::IMouseMod());
    frame.OnMouseUp(r.MW(), r.MH(), kit::IMouseMod());
  };
  window.ShowPreferences();
  struct Choice {
    int row;
    std::vector<std::string> offered;
    int chosen;
  } choices[] = {
      {kit::AppWindow::kInputChannelRow, {"1", "2", "3"}, 2},
      {kit::AppWindow::kOutputChannelsRow, {"1 + 2", "3 + 4"}, 1},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.row);
    press(window.PreferencesValueRect(c.row));
    ASSERT_TRUE(frame.IsPopupMenuOpen());
    const kit::PopupMenuView& view = frame.GetPopupMenuView();
    std::vector<std::string> offered;
    for (int i = 0; i < view.LevelMenu(0)->NItems(); ++i)
      offered.push_back(view.LevelMenu(0)->GetItem(i)->text);
    EXPECT_EQ(offered, c.offered);
    press(view.ItemRect(0, c.chosen));
    EXPECT_FALSE(frame.IsPopupMenuOpen());
  }
  press(window.PreferencesButtonRect(1));  // Apply
  EXPECT_FALSE(window.MessageShown()) << host.LastError();
  EXPECT_TRUE(host.StreamRunning());
  const std::string saved = test::ReadWholeFile(settingsPath);
  EXPECT_NE(saved.find("input_channel = 3\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("output_channels = 3-4\n"), std::string::npos) << saved;
  // The stream is wired to the chosen ports only.
  EXPECT_TRUE(WaitForWiring(2));
  for (int p : {0, 1}) EXPECT_FALSE(jack_port_connected(tone->out[p])) << p;
  for (int p : {0, 1}) EXPECT_FALSE(jack_port_connected(tone->in[p])) << p;
  window.Quit();
  window.Run();
  host.StopIO();
}

}  // namespace
}  // namespace vorlex
