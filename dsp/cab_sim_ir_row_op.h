#pragma once
// The operations that change one IR pool row: the IR composer sends (row, operation, value)
// and the plug-in carries it out (Vorlex::EditIRPoolRow). The codes are the wire values.

namespace vorlex {

enum CabSimIRRowOp : int {
  kRowOpEndGesture = -1,  // end of a slider drag (row -1): rebuild now
  kRowOpSetInputIndex = 0,
  kRowOpTogglePhaseInverted = 1,
  kRowOpToggleMptEnabled = 2,
  kRowOpSetBlend = 3,  // drag
  kRowOpToggleHpfEnabled = 4,
  kRowOpSetHpfHz = 5,  // drag
  kRowOpToggleLpfEnabled = 6,
  kRowOpSetLpfHz = 7,  // drag
  kRowOpCycleTruncation = 8,
  kRowOpSetTruncationSeconds = 9,
  kRowOpSetGainDb = 10,  // drag
  kRowOpDeleteRow = 11,
  kRowOpAddMix = 12,    // row -1 only
  kRowOpEditTrim = 13,  // handled inside the editor, never sent
  kRowOpToggleOutEnabled = 14,
  kRowOpSetMixInputA = 15,
  kRowOpSetMixInputB = 16,
  kRowOpSetMixPosition = 17,  // drag
};

// The drag codes change the row without rebuilding the engine until kRowOpEndGesture.
constexpr bool IsRowOpDrag(int op) {
  return op == kRowOpSetBlend || op == kRowOpSetHpfHz || op == kRowOpSetLpfHz ||
         op == kRowOpSetGainDb || op == kRowOpSetMixPosition;
}

}  // namespace vorlex
