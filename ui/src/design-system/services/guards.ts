// A desktop application has no page context menu and nothing to drag out of it.

export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const el = target as HTMLElement;
  return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.isContentEditable === true;
}

export function installDesktopGuards(): void {
  if (typeof document === "undefined") return;
  const cancel = (e: Event) => {
    if (!isEditableTarget(e.target)) e.preventDefault();
  };
  document.addEventListener("contextmenu", cancel);
  document.addEventListener("dragstart", cancel);
}
