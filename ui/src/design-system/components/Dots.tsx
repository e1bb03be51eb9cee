// Three dots that rise in turn: work is under way.
export interface DotsProps {
  size?: number;
  gap?: number;
  color?: string;
}

export function Dots({ size = 5, gap = 5, color = "currentColor" }: DotsProps) {
  return (
    <span style={{ display: "inline-flex", alignItems: "center", justifyContent: "center", gap }} aria-hidden="true">
      {[0, 1, 2].map((i) => (
        <span
          key={i}
          style={{
            width: size,
            height: size,
            borderRadius: "50%",
            background: color,
            animation: `tb-dot 1.1s ease-in-out ${0.16 * i}s infinite`,
          }}
        />
      ))}
    </span>
  );
}
