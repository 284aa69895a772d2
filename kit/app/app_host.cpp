/*
 * Runs the audio stream and the MIDI ports around one plug-in. StartUp loads the settings and
 * creates the RtAudio and RtMidi objects; the stream opens later, when ApplyAudioDeviceSettings
 * finds the devices, prepares processor_ and starts it. From then on the device's thread runs
 * AudioProcessor::Callback on processor_ while RtMidi's thread pushes messages into
 * processor_.Midi(). Both hold plain pointers into this object, so StopIO must end them while it
 * still exists. The start, select and apply methods catch library exceptions and return false with
 * the reason in lastError_.
 */
#include "kit/app/app_host.h"

#include <RtAudio.h>
#include <RtMidi.h>

#include <algorithm>
#include <cstdio>

namespace kit {

namespace {

constexpr const char* kClientName = "Vorlex";

// The index of the device with that name that has channels in the wanted direction; for an
// empty name the API's default. -1 when there is none.
int FindDevice(RtAudio& audio, const std::string& name, bool output) {
  // The index is looked up again at each opening and not stored, because devices can come and go
  // between calls.
  const unsigned count = audio.getDeviceCount();
  int fallback = -1;
  for (unsigned i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info;
    try {
      info = audio.getDeviceInfo(i);
    } catch (const RtAudioError&) {
      // One device that fails its query must not hide the others, so the search goes on.
      continue;
    }
    if (!info.probed) continue;
    const unsigned channels = output ? info.outputChannels : info.inputChannels;
    if (channels == 0) continue;
    if (!name.empty()) {
      if (info.name == name) return static_cast<int>(i);
      // A wanted name that does not match takes no part in the default search below, so a missing
      // named device gives -1 and not some other device.
      continue;
    }
    if (output ? info.isDefaultOutput : info.isDefaultInput) return static_cast<int>(i);
    // Kept for an API that marks no device as default: the first one with channels in this
    // direction is used then.
    if (fallback < 0) fallback = static_cast<int>(i);
  }
  return name.empty() ? fallback : -1;
}

// Any name but "jack" gives ALSA, including the empty one for automatic, whichever API RtAudio
// then picks for the audio.
RtMidi::Api MidiApiFor(const std::string& audioApi) {
  // MIDI goes through JACK when the audio does, else through the ALSA sequencer.
  return audioApi == "jack" ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

// A template because it serves both RtMidiIn and RtMidiOut. With two ports of the same name the
// first one wins; -1 means no port has it.
template <typename Port>
int FindPort(Port& port, const std::string& name) {
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    if (port.getPortName(i) == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// processor_ is built from *plugin_, so plugin_ must stay declared before it in the class: members
// are initialised in declaration order.
AppHost::AppHost(std::unique_ptr<IPluginBase> plugin)
    : plugin_(std::move(plugin)), processor_(*plugin_) {}

AppHost::~AppHost() {
  StopIO();
}

// Each failure is printed at once because lastError_ holds just the latest text, which the next
// step may replace. The stream is not opened here.
void AppHost::StartUp() {
  if (settingsPath_.empty()) settingsPath_ = AppSettingsPath();
  if (!ReadAppSettings(settingsPath_, settings_)) {
    // Created with the defaults, so the user finds a file to edit.
    std::string error;
    // settings_ holds the defaults at this point, since ReadAppSettings resets it before it tries
    // the file.
    if (!WriteAppSettings(settingsPath_, settings_, &error))
      std::fprintf(stderr, "Vorlex: %s\n", error.c_str());
  }
  if (!StartAudioDriver()) std::fprintf(stderr, "Vorlex: %s\n", lastError_.c_str());
  ListAudioDevices();
  if (!StartMidi()) std::fprintf(stderr, "Vorlex: %s\n", lastError_.c_str());
  ListMidiInputs();
  ListMidiOutputs();
  if (!SelectMidiInput()) std::fprintf(stderr, "Vorlex: %s\n", lastError_.c_str());
  if (!SelectMidiOutput()) std::fprintf(stderr, "Vorlex: %s\n", lastError_.c_str());
  // Reset and activate: the plug-in gets its rate and block size before any audio.
  plugin_->SetSampleRate(settings_.sampleRate);
  // These are the configured values. The stream may end up with another rate or period, which
  // ApplyAudioDeviceSettings hands to processor_.Prepare.
  plugin_->SetBlockSize(settings_.bufferSize);
  plugin_->OnReset();
}

// On failure audio_ stays null. ApplyAudioDeviceSettings, ListAudioDevices and CloseStream test
// for that.
bool AppHost::StartAudioDriver() {
  CloseStream();
  audio_.reset();
  if (NoIO()) return true;
  try {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    if (!settings_.audioApi.empty()) {
      api = RtAudio::getCompiledApiByName(settings_.audioApi);
      // UNSPECIFIED is both the answer for an unknown name and RtAudio's request for an automatic
      // choice, so a mistyped name must be stopped here or it would quietly start some other API.
      if (api == RtAudio::UNSPECIFIED) {
        lastError_ = "unknown audio API \"" + settings_.audioApi + "\"";
        return false;
      }
    }
    audio_ = std::make_unique<RtAudio>(api);
    audio_->showWarnings(false);
    return true;
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot start the audio driver: ") + e.what();
    return false;
  }
}

// Replaces both objects and leaves their ports closed; SelectMidiInput and SelectMidiOutput must
// follow to open them.
bool AppHost::StartMidi() {
  if (NoIO()) return true;
  midiIn_.reset();
  midiOut_.reset();
  try {
    const RtMidi::Api api = MidiApiFor(settings_.audioApi);
    midiIn_ = std::make_unique<RtMidiIn>(api, std::string(kClientName) + " MIDI In");
    // SysEx, timing and active sensing messages are dropped inside RtMidi, before they reach
    // OnMidiInput.
    midiIn_->ignoreTypes(true, true, true);
    // Installed before a port is opened, so no message arrives without a receiver. The callback
    // keeps this pointer until StopIO cancels it or midiIn_ is replaced.
    midiIn_->setCallback(&AppHost::OnMidiInput, this);
    midiOut_ = std::make_unique<RtMidiOut>(api, std::string(kClientName) + " MIDI Out");
    return true;
  } catch (const std::exception& e) {
    // Both objects exist or neither does: a failing output also takes down the input created just
    // before.
    midiIn_.reset();
    midiOut_.reset();
    lastError_ = std::string("cannot start MIDI: ") + e.what();
    return false;
  }
}

bool AppHost::SelectMidiInput() {
  if (NoIO()) return true;
  // Without the object, success means that no port was wanted. lastError_ is left alone, so the
  // reason StartMidi gave can still be read.
  if (!midiIn_) return settings_.midiInput.empty();
  try {
    // RtMidi does not open a second port on a connected object, so the old one is closed first. If
    // the new name is not found, the input stays closed.
    midiIn_->closePort();
    if (settings_.midiInput.empty()) return true;
    const int port = FindPort(*midiIn_, settings_.midiInput);
    if (port < 0) {
      lastError_ = "MIDI input \"" + settings_.midiInput + "\" not found";
      return false;
    }
    midiIn_->openPort(static_cast<unsigned>(port), "MIDI In");
    return true;
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot open the MIDI input: ") + e.what();
    return false;
  }
}

// Works as SelectMidiInput does, on midiOut_: close, look up by name, open. An empty name leaves
// the output closed and counts as success.
bool AppHost::SelectMidiOutput() {
  if (NoIO()) return true;
  if (!midiOut_) return settings_.midiOutput.empty();
  try {
    midiOut_->closePort();
    if (settings_.midiOutput.empty()) return true;
    const int port = FindPort(*midiOut_, settings_.midiOutput);
    if (port < 0) {
      lastError_ = "MIDI output \"" + settings_.midiOutput + "\" not found";
      return false;
    }
    midiOut_->openPort(static_cast<unsigned>(port), "MIDI Out");
    return true;
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot open the MIDI output: ") + e.what();
    return false;
  }
}

// Every check comes before openStream, so a wrong name or channel fails with its own message. A
// failure leaves the stream closed, since the running one was closed first.
bool AppHost::ApplyAudioDeviceSettings() {
  if (NoIO()) return true;
  // Must come before Prepare: the old callback would otherwise still be using processor_ while it
  // is prepared anew.
  CloseStream();
  if (!audio_) {
    lastError_ = "no audio driver";
    return false;
  }
  try {
    const int out = FindDevice(*audio_, settings_.outputDevice, true);
    if (out < 0) {
      lastError_ = settings_.outputDevice.empty()
                       ? "no audio output device"
                       : "audio output \"" + settings_.outputDevice + "\" not found";
      return false;
    }
    // Without an input device the plug-in hears silence; a named one must exist.
    const int in = FindDevice(*audio_, settings_.inputDevice, false);
    if (in < 0 && !settings_.inputDevice.empty()) {
      lastError_ = "audio input \"" + settings_.inputDevice + "\" not found";
      return false;
    }
    const RtAudio::DeviceInfo outInfo = audio_->getDeviceInfo(static_cast<unsigned>(out));
    // The chosen channels must exist on the devices (an interface may have been swapped).
    const unsigned firstOut = static_cast<unsigned>(std::max(1, settings_.outputChannel) - 1);
    // Settings count channels from 1, RtAudio from 0. Output channel 3 gives firstOut 2, which a
    // device with two outputs fails with "no channel 3".
    if (firstOut >= outInfo.outputChannels) {
      lastError_ = "the audio output has no channel " + std::to_string(firstOut + 1);
      return false;
    }
    const unsigned inChannel = static_cast<unsigned>(std::max(1, settings_.inputChannel) - 1);
    if (in >= 0 && inChannel >= audio_->getDeviceInfo(static_cast<unsigned>(in)).inputChannels) {
      lastError_ = "the audio input has no channel " + std::to_string(inChannel + 1);
      return false;
    }
    // A device that runs at one rate only (a JACK server) is opened at that rate.
    unsigned rate = static_cast<unsigned>(settings_.sampleRate);
    const auto& rates = outInfo.sampleRates;
    // With 48000 configured and a device offering 44100 alone, rate becomes 44100. settings_ keeps
    // 48000; streamRate_ reports the real value.
    if (!rates.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end())
      rate = outInfo.preferredSampleRate ? outInfo.preferredSampleRate : rates.front();

    RtAudio::StreamParameters outParams;
    outParams.deviceId = static_cast<unsigned>(out);
    // The check above ensures firstOut is below outputChannels, so this unsigned difference is at
    // least 1. With five outputs and firstOut 4 it is 1, and the plug-in plays on one channel.
    outParams.nChannels = std::min(2u, outInfo.outputChannels - firstOut);
    outParams.firstChannel = firstOut;
    RtAudio::StreamParameters inParams;
    if (in >= 0) {
      inParams.deviceId = static_cast<unsigned>(in);
      inParams.nChannels = 1;
      inParams.firstChannel = inChannel;
    }
    RtAudio::StreamOptions options;
    // Non-interleaved buffers hold each channel as one block after the other; the callback has to
    // read and write that layout.
    options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
    options.streamName = kClientName;
    // Passed by address: it goes in as the wanted period, and openStream writes back the one in
    // use.
    unsigned frames = static_cast<unsigned>(settings_.bufferSize);
    processor_.Prepare(rate, static_cast<int>(frames), in >= 0 ? 1 : 0,
                       static_cast<int>(outParams.nChannels));
    audio_->openStream(&outParams, in >= 0 ? &inParams : nullptr, RTAUDIO_FLOAT64, rate, &frames,
                       &AudioProcessor::Callback, &processor_, &options);
    // The device may have chosen another period: prepare for the one it uses.
    processor_.Prepare(rate, static_cast<int>(frames), in >= 0 ? 1 : 0,
                       static_cast<int>(outParams.nChannels));
    audio_->startStream();
    // Set after startStream has succeeded, so these two stay zero for a stream that failed to
    // start.
    streamRate_ = rate;
    streamFrames_ = static_cast<int>(frames);
    return true;
  } catch (const std::exception& e) {
    lastError_ = std::string("cannot open the audio device: ") + e.what();
    // An exception from startStream leaves the stream open, so it is closed here.
    CloseStream();
    return false;
  }
}

bool AppHost::SaveSettings() {
  std::string error;
  if (WriteAppSettings(settingsPath_, settings_, &error)) return true;
  lastError_ = error;
  return false;
}

// Gives the short names that getCompiledApiByName accepts in StartAudioDriver, so a chosen entry
// can go into the settings as it is. The dummy API has no devices and is left out.
std::vector<std::string> AppHost::AudioApiNames() {
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  std::vector<std::string> names;
  for (RtAudio::Api api : apis) {
    if (api != RtAudio::RTAUDIO_DUMMY) names.push_back(RtAudio::getApiName(api));
  }
  return names;
}

std::vector<AudioDeviceEntry> AppHost::ListAudioDevices() {
  std::vector<AudioDeviceEntry> list;
  if (!audio_) return list;
  try {
    const unsigned count = audio_->getDeviceCount();
    for (unsigned i = 0; i < count; ++i) {
      RtAudio::DeviceInfo info;
      try {
        info = audio_->getDeviceInfo(i);
      } catch (const RtAudioError&) {
        continue;
      }
      // RtAudio did not get this device's details, so its channel counts and rates mean nothing.
      // FindDevice skips the same devices.
      if (!info.probed) continue;
      AudioDeviceEntry e;
      e.name = info.name;
      e.inputChannels = static_cast<int>(info.inputChannels);
      e.outputChannels = static_cast<int>(info.outputChannels);
      for (unsigned r : info.sampleRates) e.sampleRates.push_back(static_cast<int>(r));
      e.preferredSampleRate = static_cast<int>(info.preferredSampleRate);
      e.isDefaultInput = info.isDefaultInput;
      e.isDefaultOutput = info.isDefaultOutput;
      list.push_back(std::move(e));
    }
  } catch (const std::exception&) {
  }
  return list;
}

// An exception ends the listing early; the names gathered so far are still returned.
std::vector<std::string> AppHost::ListMidiInputs() {
  std::vector<std::string> names;
  if (!midiIn_) return names;
  try {
    const unsigned count = midiIn_->getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(midiIn_->getPortName(i));
  } catch (const std::exception&) {
  }
  return names;
}

std::vector<std::string> AppHost::ListMidiOutputs() {
  std::vector<std::string> names;
  if (!midiOut_) return names;
  try {
    const unsigned count = midiOut_->getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(midiOut_->getPortName(i));
  } catch (const std::exception&) {
  }
  return names;
}

bool AppHost::StreamRunning() const {
  return audio_ && audio_->isStreamRunning();
}

// May be called at any time, also with no driver or no stream. The rate and period are cleared
// even when RtAudio throws while stopping.
void AppHost::CloseStream() {
  if (!audio_) return;
  try {
    if (audio_->isStreamRunning()) audio_->stopStream();
    if (audio_->isStreamOpen()) audio_->closeStream();
  } catch (const std::exception&) {
  }
  streamRate_ = 0.0;
  streamFrames_ = 0;
}

// Can run twice, by the program and again by the destructor, because each object is tested before
// use and null afterwards.
void AppHost::StopIO() {
  try {
    if (midiIn_) {
      // The callback goes before the port, so no new message is pushed into processor_ during the
      // teardown.
      midiIn_->cancelCallback();
      midiIn_->closePort();
    }
    if (midiOut_) midiOut_->closePort();
  } catch (const std::exception&) {
  }
  midiIn_.reset();
  midiOut_.reset();
  CloseStream();
  audio_.reset();
}

// Runs on RtMidi's thread, so it touches nothing of the host but the queue in processor_. userData
// is the this pointer given in StartMidi.
void AppHost::OnMidiInput(double, std::vector<unsigned char>* message, void* userData) {
  if (!message || message->empty()) return;
  const auto& bytes = *message;
  if (bytes[0] < 0x80 || bytes[0] >= 0xF0) return;  // channel messages only
  IMidiMsg msg;
  msg.status = bytes[0];
  // A missing byte counts as 0: the two-byte program change C0 05 gives data1 5 and data2 0. The
  // mask keeps data within 0 to 127.
  msg.data1 = bytes.size() > 1 ? bytes[1] & 0x7F : 0;
  msg.data2 = bytes.size() > 2 ? bytes[2] & 0x7F : 0;
  static_cast<AppHost*>(userData)->processor_.Midi().Push(msg);
}

}  // namespace kit
