#pragma once
// IMidiMsg: one short MIDI message (status and two data bytes) with its sample offset
// inside the block it belongs to. A plain value type, safe to copy on the audio thread.

#include <cstdint>

namespace kit {

struct IMidiMsg {
  enum StatusMsg : int {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14,
  };

  int offset = 0;  // sample position in the block
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  // The high nibble of the status byte, kNone for system messages and non-status bytes.
  StatusMsg Status() const {
    const int high = status >> 4;
    return (high >= kNoteOff && high <= kPitchWheel) ? static_cast<StatusMsg>(high) : kNone;
  }
  int Channel() const { return status & 0x0F; }
  int ControlNumber() const { return data1; }
  int ControlValue() const { return data2; }

  static IMidiMsg Make(int offset, int statusNibble, int channel, int data1, int data2) {
    IMidiMsg msg;
    msg.offset = offset;
    msg.status = static_cast<std::uint8_t>(((statusNibble & 0x0F) << 4) | (channel & 0x0F));
    msg.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
    msg.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
    return msg;
  }
  static IMidiMsg ControlChange(int offset, int channel, int controller, int value) {
    return Make(offset, kControlChange, channel, controller, value);
  }
  // A 14-bit bend value 0..16383 (8192 is the centre).
  static IMidiMsg PitchWheel(int offset, int channel, int value14) {
    return Make(offset, kPitchWheel, channel, value14 & 0x7F, (value14 >> 7) & 0x7F);
  }
};

}  // namespace kit
