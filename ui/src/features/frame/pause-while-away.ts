// While the main window is hidden or another window has the focus, nobody watches its page:
// the root then carries data-away, under which the stylesheet holds every animation still. A
// running animation makes WebKit draw the page again on every frame.

export interface AwayTarget {
  documentElement: Element;
  visibilityState: string;
  hasFocus(): boolean;
  addEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface FocusSource {
  addEventListener(type: "focus" | "blur", listener: () => void): void;
}

export function pauseWhileAway(doc: AwayTarget = document, win: FocusSource = window): void {
  const update = () => {
    doc.documentElement.toggleAttribute("data-away", doc.visibilityState === "hidden" || !doc.hasFocus());
  };
  win.addEventListener("focus", update);
  win.addEventListener("blur", update);
  doc.addEventListener("visibilitychange", update);
  update();
}
