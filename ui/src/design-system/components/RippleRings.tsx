import type { CSSProperties } from "react";

const RING: CSSProperties = { position: "absolute", inset: 0, borderRadius: "50%", border: "1.5px solid var(--accent)" };

// Two accent rings rippling out over their positioned parent, one after the other.
export function RippleRings() {
  return (
    <>
      <span style={{ ...RING, animation: "tb-ring 2.1s ease-out infinite" }} />
      <span style={{ ...RING, animation: "tb-ring 2.1s ease-out 0.9s infinite" }} />
    </>
  );
}
