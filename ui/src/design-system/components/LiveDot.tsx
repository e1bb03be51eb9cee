// The accent dot with two rings rippling out: the microphone is live.
import type { CSSProperties } from "react";

export interface LiveDotProps {
  size?: number;
}

export function LiveDot({ size = 11 }: LiveDotProps) {
  const disc: CSSProperties = {
    position: "absolute",
    inset: 0,
    borderRadius: "50%",
    background: "var(--accent)",
  };
  return (
    <span aria-hidden="true" style={{ position: "relative", display: "inline-block", width: size, height: size }}>
      <span style={{ ...disc, animation: "tb-ring 1.8s ease-out infinite" }} />
      <span style={{ ...disc, animation: "tb-ring 1.8s ease-out 0.9s infinite" }} />
      <span style={{ ...disc, width: size, height: size }} />
    </span>
  );
}
