#pragma once
// EditorHost: what the editor's own views ask of the control beyond ViewHost, the edits that
// span owners (a trim changes the model's effective values and calls back).

#include "ui/view_host.h"

namespace vorlex {

class EditorHost : public ViewHost {
 public:
  // Clamps, stores, recomputes the effective values and reports a changed trim.
  virtual void SetGainTrim(bool isInput, double dB) = 0;

 protected:
  ~EditorHost() = default;
};

}  // namespace vorlex
