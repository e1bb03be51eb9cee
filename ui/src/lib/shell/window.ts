// The page's own window.
import { shellCall, windowLabel } from "./core.ts";
import { listen } from "./event.ts";

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}

class CurrentWindow {
  label: string;
  constructor(label: string) {
    this.label = label;
  }
  hide(): Promise<unknown> {
    return shellCall("window.hide");
  }
  minimize(): Promise<unknown> {
    return shellCall("window.minimize");
  }
  toggleMaximize(): Promise<unknown> {
    return shellCall("window.toggle_maximize");
  }
  startDragging(): Promise<unknown> {
    return shellCall("window.start_dragging");
  }
  isMaximized(): Promise<boolean> {
    return shellCall("window.is_maximized");
  }
  isMinimized(): Promise<boolean> {
    return shellCall("window.is_minimized");
  }
  isVisible(): Promise<boolean> {
    return shellCall("window.is_visible");
  }
  isFocused(): Promise<boolean> {
    return shellCall("window.is_focused");
  }
  isDecorated(): Promise<boolean> {
    return shellCall("window.is_decorated");
  }
  isResizable(): Promise<boolean> {
    return shellCall("window.is_resizable");
  }
  isAlwaysOnTop(): Promise<boolean> {
    return shellCall("window.is_always_on_top");
  }
  title(): Promise<string> {
    return shellCall("window.title");
  }
  scaleFactor(): Promise<number> {
    return shellCall("window.scale_factor");
  }
  // {width, height} in physical pixels.
  innerSize(): Promise<PhysicalSize> {
    return shellCall("window.inner_size");
  }
  outerSize(): Promise<PhysicalSize> {
    return shellCall("window.outer_size");
  }
  // {x, y} in physical pixels.
  outerPosition(): Promise<PhysicalPosition> {
    return shellCall("window.outer_position");
  }
  // Events sent to this window.
  listen<T = unknown>(event: string, handler: Parameters<typeof listen<T>>[1]) {
    return listen<T>(event, handler);
  }
}

let current: CurrentWindow | null = null;

export function getCurrentWindow(): CurrentWindow {
  if (!current) current = new CurrentWindow(windowLabel);
  return current;
}
