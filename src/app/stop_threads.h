// The end of the program after its loop: every thread it started is asked to stop and joined,
// so that the shell and its state can go and the process ends by returning from main.
//
// Each waits at most this long: a network request ends within a second of the stop (and the
// files of a download cut short are removed by the download itself), a local recognition within
// one of its steps, a capture within one tick, a clipboard restore within its 350 ms, a probe of
// the microphone within its probe.
#pragma once

namespace velto::app {

// Ends and joins the threads of the engine, the updater's operations and the task pool.
void stop_threads();

}  // namespace velto::app
