// Stands in for the capture layer in a build that has none.
#include <cstdio>

#include "audio/capture.h"

namespace velto::audio {

void capture_thread(CaptureJob) { std::fprintf(stderr, "[audio] capture ended: no audio capture in this build\n"); }

}  // namespace velto::audio
