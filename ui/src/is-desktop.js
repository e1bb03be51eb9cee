// Whether the page runs inside the desktop shell, which injects its bridge before any script.
export const isDesktop = typeof window !== "undefined" && window.__VELTO__ !== undefined;
