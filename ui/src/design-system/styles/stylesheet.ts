// The one shared stylesheet: fonts, token defaults, base rules and the named animations.
import "./primitives.css";
