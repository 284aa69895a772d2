#pragma once
// AppHost: the standalone program's host object. It owns the plug-in, the settings file,
// the audio device (RtAudio) and the MIDI ports (RtMidi) and drives the plug-in through the
// kit's base: the device's callback runs ProcessBlock, MIDI input reaches ProcessMidiMsg on
// the audio thread. With noIO set (or a screenshot path given) no audio or MIDI object is
// created, opened or selected, and the settings file keeps the user's choices.
//
// Threads: everything here runs on the GUI thread except the audio callback (the device's
// thread) and the MIDI input callback (RtMidi's thread).

#include <memory>
#include <string>
#include <vector>

#include "kit/app/app_settings.h"
#include "kit/app/audio_processor.h"
#include "kit/core/plugin_base.h"

class RtAudio;
class RtMidiIn;
class RtMidiOut;

namespace kit {

struct AudioDeviceEntry {
  std::string name;
  int inputChannels = 0;
  int outputChannels = 0;
  std::vector<int> sampleRates;
  int preferredSampleRate = 0;
  bool isDefaultInput = false;
  bool isDefaultOutput = false;
};

class AppHost {
 public:
  explicit AppHost(std::unique_ptr<IPluginBase> plugin);
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // No audio or MIDI device is created, opened or selected.
  bool noIO = false;
  // Where the screenshot goes; not empty means screenshot mode (and implies noIO).
  std::string screenshotPath;
  bool NoIO() const { return noIO || !screenshotPath.empty(); }

  IPluginBase& Plugin() { return *plugin_; }

  // The start-up before the window: read or create the settings file, start the audio
  // driver, list the devices, start MIDI, list the ports, select the MIDI input and output,
  // reset and activate the plug-in. Each failure is reported in LastError() and start-up
  // goes on, so the user can fix the settings in the preferences.
  void StartUp();

  // Each returns success; in no-I/O mode success at once.
  // Stops and closes the stream, deletes the audio object and creates one for the API.
  bool StartAudioDriver();
  // Creates the MIDI input and output objects and installs the input callback.
  bool StartMidi();
  // Opens the configured port by its name (none when the name is empty).
  bool SelectMidiInput();
  bool SelectMidiOutput();
  // Finds the configured devices, opens and starts the stream.
  bool ApplyAudioDeviceSettings();

  // The settings in use and the file they live in.
  const AppSettings& Settings() const { return settings_; }
  void SetSettings(const AppSettings& settings) { settings_ = settings; }
  const std::string& SettingsPath() const { return settingsPath_; }
  void SetSettingsPath(const std::string& path) { settingsPath_ = path; }
  bool SaveSettings();

  // What the system offers (empty lists without the objects, as in no-I/O mode).
  static std::vector<std::string> AudioApiNames();
  std::vector<AudioDeviceEntry> ListAudioDevices();
  std::vector<std::string> ListMidiInputs();
  std::vector<std::string> ListMidiOutputs();

  bool StreamRunning() const;
  double StreamSampleRate() const { return streamRate_; }
  int StreamBufferFrames() const { return streamFrames_; }
  const std::string& LastError() const { return lastError_; }
  AudioProcessor& Processor() { return processor_; }

  // Stops audio and MIDI (the program's shutdown; also done by the destructor).
  void StopIO();

 private:
  void CloseStream();
  static void OnMidiInput(double timeStamp, std::vector<unsigned char>* message, void* userData);

  std::unique_ptr<IPluginBase> plugin_;
  AudioProcessor processor_;
  AppSettings settings_;
  std::string settingsPath_;
  std::unique_ptr<RtAudio> audio_;
  std::unique_ptr<RtMidiIn> midiIn_;
  std::unique_ptr<RtMidiOut> midiOut_;
  double streamRate_ = 0.0;
  int streamFrames_ = 0;
  std::string lastError_;
};

}  // namespace kit
