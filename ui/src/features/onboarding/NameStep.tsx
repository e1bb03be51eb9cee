import { useEffect, useRef } from "react";
import { PrimaryButton } from "../../design-system/components/buttons.tsx";
import { FIELD_SURFACE } from "../../design-system/styles/surfaces.ts";
import { canContinue } from "./name-rules.ts";
import { HEADING, LEAD } from "./styles.ts";

export function NameStep({ name, onName, onNext }: { name: string; onName: (v: string) => void; onNext: () => void }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const ready = canContinue(name);
  return (
    <div>
      <h1 style={HEADING}>How should I call you?</h1>
      <p style={{ ...LEAD, lineHeight: 1.5, margin: "8px 0 24px" }}>Just your first name — Velto uses it to greet you.</p>
      <input
        ref={field}
        value={name}
        placeholder="Your name"
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => onName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && ready) onNext();
        }}
        style={{
          width: "100%",
          height: 48,
          padding: "0 16px",
          ...FIELD_SURFACE,
          color: "var(--ink)",
          fontSize: 16,
          fontFamily: "var(--font-ui)",
          outline: "none",
        }}
      />
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 24 }}>
        <PrimaryButton disabled={!ready} onClick={onNext}>
          Continue
        </PrimaryButton>
      </div>
    </div>
  );
}
