// Whether the page runs inside the desktop shell, which injects its bridge before any script.
export const isDesktop: boolean =
  typeof window !== "undefined" && (window as { __VELTO__?: unknown }).__VELTO__ !== undefined;
