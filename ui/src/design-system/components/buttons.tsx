// The pages' buttons. A caller's style is laid over the button's own, for the few that differ.
import type { ButtonHTMLAttributes, CSSProperties } from "react";
import { HAIRLINE, WELL_SURFACE } from "../styles/surfaces.ts";

type Props = ButtonHTMLAttributes<HTMLButtonElement>;

// A button that cannot be pressed fades to this opacity and loses the pointer.
export function fadeWhenDisabled(disabled: boolean | undefined, opacity: number): CSSProperties {
  return { opacity: disabled ? opacity : 1, cursor: disabled ? "default" : "pointer", transition: "opacity 0.12s" };
}

function styled(own: CSSProperties) {
  return function StyledButton({ style, ...rest }: Props) {
    return <button type="button" {...rest} style={{ ...own, ...style }} />;
  };
}

const ACCENT: CSSProperties = {
  border: "none",
  borderRadius: "var(--radius-sm)",
  padding: "11px 20px",
  background: "var(--accent)",
  color: "#fff",
  fontSize: 14,
  fontWeight: 600,
  fontFamily: "var(--font-ui)",
};

// The accent button that moves a flow on.
export function PrimaryButton({ style, disabled, ...rest }: Props) {
  return <button type="button" disabled={disabled} {...rest} style={{ ...ACCENT, ...fadeWhenDisabled(disabled, 0.5), ...style }} />;
}

// A quiet button beside a line of text.
export const SecondaryButton = styled({
  flexShrink: 0,
  ...WELL_SURFACE,
  color: "var(--ink)",
  padding: "8px 14px",
  fontSize: 12.5,
  fontWeight: 600,
  fontFamily: "var(--font-ui)",
});

// A button that reads as faint text.
export const TextButton = styled({ border: "none", background: "none", color: "var(--ink-faint)", fontSize: 13, fontFamily: "var(--font-ui)" });

const COMPACT: CSSProperties = {
  flexShrink: 0,
  fontFamily: "var(--font-ui)",
  fontSize: 12.5,
  fontWeight: 600,
  borderRadius: 8,
  padding: "6px 12px",
  cursor: "pointer",
};

// The small outlined button of a card or a banner.
export const OutlineButton = styled({ ...COMPACT, border: HAIRLINE, background: "var(--surface)", color: "var(--ink)" });

// Its filled twin, for the step that changes something.
export const InkButton = styled({ ...COMPACT, border: "none", background: "var(--ink)", color: "var(--bg)" });
