import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Waveform, type WaveformProps } from "./Waveform.tsx";

function bars(props: WaveformProps) {
  const host = document.createElement("div");
  host.innerHTML = renderToStaticMarkup(<Waveform {...props} />);
  return [...host.querySelectorAll<HTMLElement>("[data-bar]")].map((b) => ({
    transform: b.style.transform,
    animation: b.style.animation,
    transition: b.style.transition,
  }));
}

describe("Waveform", () => {
  it("clamps levels and animates only the bars without one", () => {
    const levels = Array.from({ length: 22 }, (_, i) => (i === 0 ? 0 : i === 1 ? 1.5 : 0.5));
    const drawn = bars({ levels });
    expect(drawn).toHaveLength(24);
    expect(drawn[0].transform).toBe("scaleY(0.12)");
    expect(drawn[1].transform).toBe("scaleY(1)");
    expect(drawn[2].transform).toBe("scaleY(0.5)");
    expect(drawn[2].animation).toBe("");
    expect(drawn[2].transition).toContain("0.06s");
    for (const i of [22, 23]) expect(drawn[i].animation).toMatch(/^tb-wf \S+s ease-in-out \S+s infinite$/);
  });

  it("rests on the table's scale when active and at 0.2 when not", () => {
    const active = bars({ bars: 2 });
    expect(active[0].transform).toBe("scaleY(0.47)");
    expect(active[0].animation).toBe("tb-wf 1.24s ease-in-out 0s infinite");
    const idle = bars({ active: false, bars: 48 });
    for (const b of idle) {
      expect(b.transform).toBe("scaleY(0.2)");
      expect(b.animation).toMatch(/^tb-wf-idle 3\.4s steps\(10\) \S+s infinite$/);
    }
  });

  it("starts every resting bar on a shared beat, so all of them step at the same moments", () => {
    const delays = bars({ active: false, bars: 48 }).map((b) => Number(/steps\(10\) ([\d.]+)s/.exec(b.animation)![1]));
    // Entries 0, 1, 15: delays 0, 0.067 and 0.005 of the table, on the nearest beat.
    expect([delays[0], delays[1], delays[15]]).toEqual([0, 0, 0]);
    expect(new Set(delays)).toEqual(new Set([0, 0.17, 0.34, 0.51, 0.68, 0.85, 1.02]));
    for (const d of delays) expect(Math.abs(d / 0.17 - Math.round(d / 0.17))).toBeLessThan(1e-9);
  });
});
