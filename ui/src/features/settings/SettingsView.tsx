import { ActivationCard } from "./ActivationCard.tsx";
import { AppearanceCard } from "./AppearanceCard.tsx";
import { DictionaryCard } from "./DictionaryCard.tsx";
import { LanguageCard } from "./LanguageCard.tsx";
import { MicrophoneCard } from "./MicrophoneCard.tsx";
import { ModelCard } from "./ModelCard.tsx";
import { ServerCard } from "./ServerCard.tsx";
import { UpdateCard } from "./UpdateCard.tsx";
import { useHeldConfig } from "./use-held-config.ts";
import { useHotkeyFailure } from "../../design-system/services/hotkey-status.ts";
import { useModelDownloads } from "./use-model-downloads.ts";

const column = { display: "flex", flexDirection: "column", gap: 16, minWidth: 0 } as const;

// "Voice & model": the user-facing settings, each change saved at once as the whole record.
// focusShortcut: opened to choose another hotkey, so the shortcut field takes the focus.
export function SettingsView({ focusShortcut = false }: { focusShortcut?: boolean }) {
  const { held, save, saves } = useHeldConfig();
  const hotkeyFailure = useHotkeyFailure(saves);
  // Asked when the view opens, whether or not the record has arrived yet.
  const models = useModelDownloads();
  return (
    <div
      data-view="settings"
      style={{
        flex: 1,
        minHeight: 0,
        overflowY: "auto",
        overflowX: "hidden",
        padding: "calc(24px * var(--dsc)) 28px",
      }}
    >
      {held && (
        <>
          <h1 style={{ margin: "0 0 4px", fontSize: 20, fontWeight: 600, color: "var(--ink)", letterSpacing: "-0.02em" }}>Voice &amp; model</h1>
          <p style={{ margin: "0 0 18px", fontSize: 13, color: "var(--ink-faint)" }}>
            Audio is sent to your remote Whisper server for transcription.
          </p>
          <div style={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr) minmax(0, 1fr)", gap: 16, alignItems: "start" }}>
            <div style={column}>
              <MicrophoneCard held={held} save={save} />
              <DictionaryCard held={held} save={save} />
              <ActivationCard held={held} save={save} hotkeyFailure={hotkeyFailure} focusShortcut={focusShortcut} />
              <ServerCard held={held} />
            </div>
            <div style={column}>
              <ModelCard held={held} save={save} models={models} />
              <LanguageCard held={held} save={save} />
              <AppearanceCard held={held} save={save} />
              <UpdateCard />
            </div>
          </div>
        </>
      )}
    </div>
  );
}
