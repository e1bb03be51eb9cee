export interface SpinnerProps {
  size?: number;
  stroke?: number;
  color?: string;
}

export function Spinner({ size = 16, stroke = 2, color = "currentColor" }: SpinnerProps) {
  return (
    <span
      aria-hidden="true"
      style={{
        display: "inline-block",
        width: size,
        height: size,
        borderRadius: "50%",
        border: `${stroke}px solid color-mix(in oklch, ${color} 22%, transparent)`,
        borderTopColor: color,
        animation: "tb-spin 0.7s linear infinite",
      }}
    />
  );
}
