import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { Config } from "../types.ts";

// A page bridge as the shell injects it: get_config answers when the test lets it, and
// subscriptions answer at once.
type Delivery = (e: { event: string; id: number; payload: unknown }) => void;
const subscribed = new Map<number, { event: string; deliver: Delivery }>();
const reads: ((config: Config) => void)[] = [];
let nextId = 1;
(window as unknown as { __VELTO__: unknown }).__VELTO__ = {
  label: "main",
  invoke: (cmd: string) => (cmd === "get_config" ? new Promise<Config>((resolve) => reads.push(resolve)) : Promise.reject("no command here")),
  listen: async (event: string, deliver: Delivery) => {
    const id = nextId++;
    subscribed.set(id, { event, deliver });
    return id;
  },
  unlisten: async (_event: string, id: number) => {
    subscribed.delete(id);
  },
};
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { DEFAULT_CONFIG, useSettings } = await import("./config.ts");

const names = () => [...subscribed.values()].map((s) => s.event);
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 5 });

function record(userName: string, dark: boolean): Config {
  const c = structuredClone(DEFAULT_CONFIG) as Config;
  return { ...c, userName, theme: { ...c.theme, dark } };
}

function changed(config: Config) {
  for (const [id, s] of [...subscribed]) if (s.event === "config:changed") s.deliver({ event: s.event, id, payload: config });
}

// What the handler saw: the record's name, where it came from, and the page's theme at that moment.
function Probe({ seen, enabled }: { seen: string[]; enabled?: boolean }) {
  useSettings((c, source) => {
    seen.push(`${source}:${c.userName}:${document.documentElement.getAttribute("data-theme")}`);
  }, enabled);
  return null;
}

describe("useSettings", () => {
  it("reads the record once, then follows each saved one, the theme applied before the handler runs", async () => {
    const seen: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe seen={seen} />));
    await until(() => expect(reads).toHaveLength(1));
    await until(() => expect(names()).toEqual(["config:changed"]));
    await act(async () => reads.shift()!(record("Ann", true)));
    await until(() => expect(seen).toEqual(["load:Ann:dark"]));
    changed(record("Bo", false));
    changed(record("Cy", true));
    expect(seen).toEqual(["load:Ann:dark", "change:Bo:light", "change:Cy:dark"]);
    await act(() => root.unmount());
    await until(() => expect(names()).toEqual([]));
    expect(reads).toHaveLength(0);
  });

  it("disabled, reads and follows nothing", async () => {
    const seen: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe seen={seen} enabled={false} />));
    // An enabled probe beside it shows the bridge has had time to answer.
    const other: string[] = [];
    const beside = createRoot(document.createElement("div"));
    await act(() => beside.render(<Probe seen={other} />));
    await until(() => expect(names()).toEqual(["config:changed"]));
    expect(reads).toHaveLength(1);
    changed(record("Di", false));
    expect(other).toEqual(["change:Di:light"]);
    expect(seen).toEqual([]);
    await act(() => beside.unmount());
    await act(() => root.unmount());
    reads.length = 0;
  });

  it("hands nothing on from a read answered after the unmount", async () => {
    const seen: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe seen={seen} />));
    await until(() => expect(reads).toHaveLength(1));
    await act(() => root.unmount());
    const answered = record("Ed", true);
    await act(async () => reads.shift()!(answered));
    await until(() => expect(names()).toEqual([]));
    expect(seen).toEqual([]);
  });
});
