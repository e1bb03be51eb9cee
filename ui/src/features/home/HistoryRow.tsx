import { useEffect, useRef, useState } from "react";
import { Icon, LineArt } from "../../design-system/components/Icon.tsx";
import { invokeCommand } from "../../design-system/services/shell.ts";
import type { Row } from "./search.ts";

const COPIED_MS = 1200;

function CopyGlyph() {
  return (
    <LineArt size={13} sw={2}>
      <rect x="9" y="9" width="13" height="13" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </LineArt>
  );
}

export function HistoryRow({ r }: { r: Row }) {
  const [hover, setHover] = useState(false);
  const [copied, setCopied] = useState(false);
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const copy = () => {
    // A failed copy, and any outside the shell, shows nothing.
    invokeCommand("copy_text", { text: r.txt }).then(
      () => {
        setCopied(true);
        timers.current.push(window.setTimeout(() => setCopied(false), COPIED_MS));
      },
      () => {},
    );
  };

  const shown = hover || copied;
  return (
    <div
      data-row
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 14,
        padding: "calc(13px * var(--dsc)) 14px",
        borderRadius: "var(--radius-sm)",
        background: hover ? "var(--surface-2)" : "transparent",
        transition: "background 0.12s",
        // Rows out of sight are not laid out: a long history's texts cost the page's start. They
        // keep the height of a row's content (its two lines), so the list scrolls as before.
        contentVisibility: "auto",
        containIntrinsicSize: "auto 35px",
      }}
    >
      <span
        style={{
          width: 30,
          height: 30,
          borderRadius: 8,
          background: "var(--surface-3)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontSize: 10.5,
          fontWeight: 600,
          color: "var(--ink-soft)",
          flexShrink: 0,
        }}
      >
        {r.src.slice(0, 2)}
      </span>
      <div data-selectable style={{ flex: 1, minWidth: 0 }}>
        <div
          data-text
          style={{ fontSize: 13.5, color: "var(--ink)", lineHeight: 1.4, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}
        >
          {r.txt}
        </div>
        <div style={{ fontSize: 11.5, color: "var(--ink-faint)", marginTop: 2 }}>
          {r.src} · {r.t}
        </div>
      </div>
      <button
        type="button"
        title={copied ? "Copied" : "Copy transcript"}
        aria-label="Copy transcript"
        onClick={copy}
        style={{
          width: 28,
          height: 28,
          border: "none",
          borderRadius: 8,
          padding: 0,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          flexShrink: 0,
          opacity: shown ? 1 : 0,
          background: shown ? "var(--surface-3)" : "transparent",
          color: copied ? "var(--ok)" : "var(--ink-faint)",
          transition: "opacity 0.12s, background 0.12s, color 0.12s",
        }}
      >
        {copied ? <Icon.check size={14} /> : <CopyGlyph />}
      </button>
      <div style={{ textAlign: "right", fontFamily: "var(--font-mono)", fontSize: 11, fontVariantNumeric: "tabular-nums", flexShrink: 0 }}>
        <div style={{ color: "var(--ink-soft)" }}>{r.wpm} wpm</div>
        <div style={{ color: "var(--ink-faint)", marginTop: 2 }}>{r.dur}</div>
      </div>
    </div>
  );
}
