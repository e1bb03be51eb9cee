// Every picture of the overlay is a fresh repaint of its page, taken off and put on its window,
// and costs the web process, the shell and the X server some 5 ms of CPU together: sixty a
// second for the live dot's rings alone took most of a core, and twelve still 2 s of every 30
// while listening. Its endless decorative animations (the rings, the spinner, the sparkle's
// breath, the dots) move on this often instead, with their keyframes and easing; the level bars
// follow the levels as they come.
export const OVERLAY_PACE_HZ = 8;
