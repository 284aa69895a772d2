// A real audio run: a private JACK server with its dummy driver (48 kHz, 64-frame periods),
// a client of ours that feeds a tone and records, and the program playing through RtAudio's
// JACK API for three seconds with the test client as its input and output device.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "kit_x11/xvfb_fixture.h"
#include "program_runner.h"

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

// Our JACK client: one output port with the tone, two input ports recorded into fixed
// buffers (the process callback never allocates).
struct ToneClient {
  jack_client_t* client = nullptr;
  jack_port_t* tone = nullptr;
  std::array<jack_port_t*, 2> in{};
  std::vector<float> recorded[2];
  std::atomic<std::size_t> frames{0};
  std::atomic<int> xruns{0};
  std::atomic<bool> restart{false};  // the next period records from the start
  double phase = 0.0;

  static int Process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<ToneClient*>(arg);
    auto* out = static_cast<float*>(jack_port_get_buffer(self->tone, n));
    for (jack_nframes_t i = 0; i < n; ++i) {
      out[i] = static_cast<float>(0.3 * std::sin(self->phase));
      self->phase += 2.0 * M_PI * kToneHz / kRate;
    }
    if (self->restart.exchange(false, std::memory_order_acq_rel))
      self->frames.store(0, std::memory_order_relaxed);
    const std::size_t at = self->frames.load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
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

  bool OpenClient(const std::string& name) {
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
    tone->tone =
        jack_port_register(tone->client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (int c = 0; c < 2; ++c) {
      tone->in[c] = jack_port_register(tone->client, ("in_" + std::to_string(c + 1)).c_str(),
                                       JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      tone->recorded[c].assign(static_cast<std::size_t>(kRate) * kRecordSeconds, 0.f);
    }
    jack_set_process_callback(tone->client, &ToneClient::Process, tone.get());
    jack_set_xrun_callback(tone->client, &ToneClient::XRun, tone.get());
    return jack_activate(tone->client) == 0;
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
        jack_connect(c, jack_port_name(tone->tone), jack_port_name(passIn));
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
    // Wait until the program's ports are connected to ours.
    auto connected = [&] {
      return jack_port_connected(tone->in[0]) && jack_port_connected(tone->in[1]) &&
             jack_port_connected(tone->tone);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (run.Running() && std::chrono::steady_clock::now() < deadline && !connected())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(connected()) << run.Stderr();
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
      double energy = 0.0;
      std::size_t nonFinite = 0;
      for (std::size_t i = from; i < endAt; ++i) {
        const float v = tone->recorded[c][i];
        if (!std::isfinite(v)) {
          ++nonFinite;
          continue;
        }
        energy += static_cast<double>(v) * v;
      }
      EXPECT_EQ(nonFinite, 0u);
      const double rms = std::sqrt(energy / static_cast<double>(endAt - from));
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

}  // namespace
}  // namespace vorlex
