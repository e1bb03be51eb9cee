// Resting scale, duration and delay of each waveform bar, fixed so every page draws alike.
export interface BarEntry {
  base: number;
  dur: number;
  delay: number;
}

export const BAR_TABLE: readonly BarEntry[] = Object.freeze(
  Array.from({ length: 48 }, (_, k) =>
    Object.freeze({
      base: 0.26 + ((Math.sin(1.7 * k) + 1) / 2) * 0.42,
      dur: 0.62 + ((Math.cos(0.9 * k) + 1) / 2) * 0.62,
      delay: (0.067 * k) % 1,
    }),
  ),
);
