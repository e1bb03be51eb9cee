// The overlay's page. It draws nothing yet: the window stays transparent.
import "./overlay.css";
import { isDesktop } from "./is-desktop.js";

document.documentElement.dataset.desktop = String(isDesktop);
