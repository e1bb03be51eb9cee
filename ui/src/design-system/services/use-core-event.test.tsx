import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

// A page bridge as the shell injects it, in place before the gateway decides whether the page
// runs in the shell. Subscriptions answer when the test lets them.
type Delivery = (e: { event: string; id: number; payload: unknown }) => void;
const subscribed = new Map<number, { event: string; deliver: Delivery }>();
const pending: (() => void)[] = [];
let held = false;
let nextId = 1;
(window as unknown as { __VELTO__: unknown }).__VELTO__ = {
  label: "main",
  invoke: () => Promise.reject("no command here"),
  listen: (event: string, deliver: Delivery) =>
    new Promise<number>((resolve) => {
      const answer = () => {
        const id = nextId++;
        subscribed.set(id, { event, deliver });
        resolve(id);
      };
      if (held) pending.push(answer);
      else answer();
    }),
  unlisten: async (_event: string, id: number) => {
    subscribed.delete(id);
  },
};
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { useCoreEvent } = await import("./use-core-event.ts");

function send(event: string, payload: unknown) {
  for (const [id, s] of [...subscribed]) if (s.event === event) s.deliver({ event, id, payload });
}
const names = () => [...subscribed.values()].map((s) => s.event);
// Waits for the gateway's loading and the bridge's answers, with a generous limit.
const until = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 5 });

function Probe({ tag, seen, enabled }: { tag: string; seen: string[]; enabled?: boolean }) {
  useCoreEvent<string>("dictation:state", (p) => seen.push(`${tag}:${p}`), enabled);
  return null;
}

describe("useCoreEvent", () => {
  it("hands each payload to the latest handler, and ends the subscription on unmount", async () => {
    const seen: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe tag="a" seen={seen} />));
    await until(() => expect(names()).toEqual(["dictation:state"]));
    send("dictation:state", "listening");
    send("audio:levels", [0.5]);
    await act(() => root.render(<Probe tag="b" seen={seen} />));
    send("dictation:state", "done");
    expect(seen).toEqual(["a:listening", "b:done"]);
    await act(() => root.unmount());
    await until(() => expect(names()).toEqual([]));
  });

  it("follows only while enabled", async () => {
    const seen: string[] = [];
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe tag="a" seen={seen} enabled={false} />));
    await act(() => root.render(<Probe tag="a" seen={seen} enabled />));
    // The one subscription is the enabled render's.
    await until(() => expect(names()).toEqual(["dictation:state"]));
    send("dictation:state", "idle");
    await act(() => root.render(<Probe tag="a" seen={seen} enabled={false} />));
    await until(() => expect(names()).toEqual([]));
    send("dictation:state", "error");
    expect(seen).toEqual(["a:idle"]);
    await act(() => root.unmount());
  });

  it("ends at once a subscription that is answered after the unmount, delivering nothing", async () => {
    const seen: string[] = [];
    held = true;
    const root = createRoot(document.createElement("div"));
    await act(() => root.render(<Probe tag="a" seen={seen} />));
    await until(() => expect(pending).toHaveLength(1));
    await act(() => root.unmount());
    held = false;
    pending.shift()!();
    expect(names()).toEqual(["dictation:state"]);
    send("dictation:state", "done");
    await until(() => expect(names()).toEqual([]));
    expect(seen).toEqual([]);
  });
});
