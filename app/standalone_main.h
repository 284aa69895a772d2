#pragma once
// The standalone program's entry: single instance, the host and its plug-in, the command
// line, the host's start-up with the audio device, the window and its loop.

namespace vorlex {

// Exit codes: 0 after a normal quit, a finished screenshot, or when another instance runs
// (its window is raised); 1 when start-up fails (an exception, no display); 2 when the
// screenshot cannot be written.
int RunStandalone(int argc, char** argv);

}  // namespace vorlex
