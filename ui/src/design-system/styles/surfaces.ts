// The surfaces the pages draw on, each written once: a caller adds its own size and spacing.
import type { CSSProperties } from "react";

// The hairline around cards, fields, chips and key caps, and between the frame's parts.
export const HAIRLINE = "0.5px solid var(--line)";

// The softer line that parts the sections inside a card or a column.
export const DIVIDER = "0.5px solid var(--line-soft)";

// A card: the raised surface with the large radius.
export const CARD_SURFACE: CSSProperties = { background: "var(--surface)", border: HAIRLINE, borderRadius: "var(--radius)" };

// A text field on the raised surface, with the small radius.
export const FIELD_SURFACE: CSSProperties = { background: "var(--surface)", border: HAIRLINE, borderRadius: "var(--radius-sm)" };

// A well inside a card (a list, a row, a quiet button): the sunken surface with the small radius.
export const WELL_SURFACE: CSSProperties = { background: "var(--surface-2)", border: HAIRLINE, borderRadius: "var(--radius-sm)" };

// A chip or a search field: the sunken surface, fully rounded.
export const CHIP_SURFACE: CSSProperties = { background: "var(--surface-2)", border: HAIRLINE, borderRadius: 999 };
