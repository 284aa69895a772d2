#pragma once
// The standalone program's own settings file, "settings.ini" in <config>/Vorlex/: the audio
// API, the input and output devices (by name) with the input channel and the output channel
// pair, the sample rate, the buffer size and the MIDI ports (by name). A missing value means "the
// system's default". Reading never fails: a line that is not understood is skipped and its value
// keeps its default, so an edited or damaged file still starts the program. Writing replaces the
// file atomically.

#include <string>

namespace kit {

struct AppSettings {
  std::string audioApi;      // RtAudio's short API name ("jack", "alsa", "pulse"); "" = automatic
  std::string inputDevice;   // "" = the API's default input
  std::string outputDevice;  // "" = the API's default output
  int inputChannel = 1;      // the input device's channel the plug-in hears, from 1
  int outputChannel = 1;     // the first of the two output channels it plays on, from 1
  int sampleRate = 48000;
  int bufferSize = 256;    // frames per period
  std::string midiInput;   // port name; "" = none
  std::string midiOutput;  // port name; "" = none

  bool operator==(const AppSettings&) const = default;
};

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 384000;
inline constexpr int kMinBufferSize = 16;
inline constexpr int kMaxBufferSize = 8192;
inline constexpr int kMaxDeviceChannel = 1024;

// <config folder>/Vorlex/settings.ini, or "" when there is no config folder.
std::string AppSettingsPath();

// The settings a text gives, starting from the defaults. Unknown sections, unknown keys,
// lines without '=', numbers that do not parse or lie outside their range are skipped.
AppSettings ParseAppSettings(const std::string& text);
std::string FormatAppSettings(const AppSettings& settings);

// False when the file does not exist or cannot be read (out keeps the defaults then).
bool ReadAppSettings(const std::string& path, AppSettings& out);
// Writes a temporary file beside the target and renames it over the target, so a crash or
// a full disk leaves the previous file whole. Creates the folder. False with a message.
bool WriteAppSettings(const std::string& path, const AppSettings& settings, std::string* error);

}  // namespace kit
