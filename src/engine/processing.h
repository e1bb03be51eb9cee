// The processing thread of one dictation: from the stopped recording to the delivered text.
#pragma once

#include "engine/hotkey_handler.h"

namespace velto::engine {

// The body of the processing thread started by stop_dictation. It ends every path with
// reset_to_idle, so the phase is back at idle when the thread ends.
void process_recording(ProcessingJob job);

}  // namespace velto::engine
