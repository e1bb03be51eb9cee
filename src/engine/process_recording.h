// The processing thread of one dictation: from the stopped recording to the delivered text.
#pragma once

#include "engine/dictation_state_machine.h"

namespace velto::engine {

// The body of the processing thread started by stop_dictation. It ends every path with
// reset_to_idle, so the phase is back at idle when the thread ends.
// With remote recognition on, a service that cannot be reached at all (no answer: refused, name
// not resolved, TLS, time limit) is stood in for by the chosen local model when its file is
// downloaded; any answer of the service, an error status too, stands as it is.
void process_recording(ProcessingJob job);

}  // namespace velto::engine
