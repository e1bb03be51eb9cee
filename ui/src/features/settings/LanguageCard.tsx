import { Switch } from "../../design-system/components/Switch.tsx";
import { HAIRLINE } from "../../design-system/styles/surfaces.ts";
import type { CardProps } from "./card-props.ts";
import { SettingsCard } from "./SettingsCard.tsx";

// The offered languages; the chip's text is what the record stores.
export const LANGUAGE_CHIPS: readonly string[] = ["English", "Español", "Français", "日本語", "Deutsch", "中文"];

// The default language, which the built-in service's model is made for: always offered.
export const DEFAULT_LANGUAGE = "ไทย";

// The chips in order: the held language first while it is not offered, so it shows chosen and
// can be chosen again; then the default and the offered ones.
export function languageChips(held: string): string[] {
  const offered = [DEFAULT_LANGUAGE, ...LANGUAGE_CHIPS];
  return !held || offered.includes(held) ? offered : [held, ...offered];
}

const chip = {
  fontSize: 12,
  fontWeight: 500,
  padding: "6px 11px",
  borderRadius: 999,
} as const;

export function LanguageCard({ held, save }: CardProps) {
  return (
    <SettingsCard
      title="Language"
      icon="globe"
      right={
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span style={{ fontSize: 11.5, color: "var(--ink-faint)" }}>Auto-detect</span>
          <Switch label="Auto-detect" on={held.autoDetectLanguage} onClick={() => save({ autoDetectLanguage: !held.autoDetectLanguage })} />
        </div>
      }
    >
      <div style={{ display: "flex", flexWrap: "wrap", gap: 7 }}>
        {languageChips(held.language).map((name) => {
          const chosen = name === held.language;
          return (
            <button
              key={name}
              type="button"
              aria-pressed={chosen}
              onClick={() => save({ language: name })}
              style={{
                ...chip,
                fontFamily: "var(--font-ui)",
                border: HAIRLINE,
                cursor: "pointer",
                color: chosen ? "var(--accent)" : "var(--ink-soft)",
                background: chosen ? "var(--accent-soft)" : "var(--surface-2)",
              }}
            >
              {name}
            </button>
          );
        })}
        <span style={{ ...chip, color: "var(--ink-faint)" }}>+94 more</span>
      </div>
    </SettingsCard>
  );
}
