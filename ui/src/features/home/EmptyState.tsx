import { Icon } from "../../design-system/components/Icon.tsx";

// startText: how to make the first dictation, said while nothing is searched.
export function EmptyState({ query, startText }: { query: string; startText: string }) {
  const shown = query.trim();
  const Glyph = shown ? Icon.search : Icon.mic;
  return (
    <div
      data-empty
      style={{
        flex: 1,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 10,
        padding: 24,
        textAlign: "center",
      }}
    >
      <span
        style={{
          width: 44,
          height: 44,
          borderRadius: "50%",
          background: "var(--surface-2)",
          color: "var(--ink-faint)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <Glyph size={20} />
      </span>
      <div style={{ fontSize: 13.5, fontWeight: 600, color: "var(--ink-soft)" }}>{shown ? "No matching transcripts" : "No dictations yet"}</div>
      <div style={{ fontSize: 12.5, color: "var(--ink-faint)", maxWidth: 280 }}>
        {shown ? `Nothing matches “${shown}”. Try a different search.` : startText}
      </div>
    </div>
  );
}
