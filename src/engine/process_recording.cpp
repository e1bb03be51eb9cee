#include "engine/processing.h"

namespace velto::engine {

// Recognition, clean-up and delivery are not built yet: every recording ends as an empty one,
// straight back to idle, with no history entry.
void process_recording(ProcessingJob job) { reset_to_idle(*job.app); }

}  // namespace velto::engine
