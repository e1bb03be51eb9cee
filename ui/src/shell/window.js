// The page's own window.
import { shellCall, windowLabel } from "./core.js";
import { listen } from "./event.js";

class CurrentWindow {
  constructor(label) {
    this.label = label;
  }
  hide() { return shellCall("window.hide"); }
  minimize() { return shellCall("window.minimize"); }
  toggleMaximize() { return shellCall("window.toggle_maximize"); }
  startDragging() { return shellCall("window.start_dragging"); }
  isMaximized() { return shellCall("window.is_maximized"); }
  isMinimized() { return shellCall("window.is_minimized"); }
  isVisible() { return shellCall("window.is_visible"); }
  isFocused() { return shellCall("window.is_focused"); }
  isDecorated() { return shellCall("window.is_decorated"); }
  isResizable() { return shellCall("window.is_resizable"); }
  isAlwaysOnTop() { return shellCall("window.is_always_on_top"); }
  title() { return shellCall("window.title"); }
  scaleFactor() { return shellCall("window.scale_factor"); }
  // {width, height} in physical pixels.
  innerSize() { return shellCall("window.inner_size"); }
  outerSize() { return shellCall("window.outer_size"); }
  // {x, y} in physical pixels.
  outerPosition() { return shellCall("window.outer_position"); }
  // Events sent to this window.
  listen(event, handler) { return listen(event, handler); }
}

let current = null;

export function getCurrentWindow() {
  if (!current) current = new CurrentWindow(windowLabel);
  return current;
}
