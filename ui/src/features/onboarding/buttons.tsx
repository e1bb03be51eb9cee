import type { ButtonHTMLAttributes, CSSProperties } from "react";

type Props = ButtonHTMLAttributes<HTMLButtonElement>;

export function PrimaryButton({ style, disabled, ...rest }: Props) {
  return (
    <button
      type="button"
      disabled={disabled}
      {...rest}
      style={{
        border: "none",
        borderRadius: "var(--radius-sm)",
        padding: "11px 20px",
        background: "var(--accent)",
        color: "#fff",
        fontSize: 14,
        fontWeight: 600,
        fontFamily: "var(--font-ui)",
        opacity: disabled ? 0.5 : 1,
        cursor: disabled ? "default" : "pointer",
        transition: "opacity 0.12s",
        ...style,
      }}
    />
  );
}

export function SecondaryButton({ style, ...rest }: Props) {
  return (
    <button
      type="button"
      {...rest}
      style={{
        flexShrink: 0,
        border: "0.5px solid var(--line)",
        background: "var(--surface-2)",
        color: "var(--ink)",
        borderRadius: "var(--radius-sm)",
        padding: "8px 14px",
        fontSize: 12.5,
        fontWeight: 600,
        fontFamily: "var(--font-ui)",
        ...style,
      }}
    />
  );
}

export function TextButton({ style, ...rest }: Props & { style?: CSSProperties }) {
  return (
    <button
      type="button"
      {...rest}
      style={{
        border: "none",
        background: "none",
        color: "var(--ink-faint)",
        fontSize: 13,
        fontFamily: "var(--font-ui)",
        ...style,
      }}
    />
  );
}
