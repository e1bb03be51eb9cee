import { useEffect, useState } from "react";
import { Icon } from "../../design-system/components/Icon.tsx";
import { invokeCommand, isDesktop } from "../../design-system/services/shell.ts";
import { WELL_SURFACE } from "../../design-system/styles/surfaces.ts";

export interface MicrophoneSelectProps {
  value: string;
  onChange: (device: string) => void;
}

// The entries in order: the default, the saved device when it is no longer listed, the devices.
export function microphoneEntries(value: string, devices: readonly string[]): { value: string; label: string }[] {
  const entries = [{ value: "default", label: "Default microphone" }];
  if (value !== "default" && !devices.includes(value)) entries.push({ value, label: value });
  for (const name of devices) entries.push({ value: name, label: name });
  return entries;
}

export function MicrophoneSelect({ value, onChange }: MicrophoneSelectProps) {
  const [devices, setDevices] = useState<readonly string[]>([]);
  useEffect(() => {
    if (!isDesktop) return;
    let gone = false;
    invokeCommand<string[]>("list_input_devices").then(
      (names) => {
        if (!gone && Array.isArray(names)) setDevices(names);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  return (
    <div
      style={{
        position: "relative",
        height: 38,
        display: "flex",
        alignItems: "center",
        ...WELL_SURFACE,
        padding: "0 12px",
      }}
    >
      <select
        aria-label="Microphone"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        style={{
          appearance: "none",
          flex: 1,
          minWidth: 0,
          height: "100%",
          border: "none",
          outline: "none",
          background: "transparent",
          fontFamily: "var(--font-ui)",
          fontSize: 13,
          color: "var(--ink)",
          cursor: "pointer",
        }}
      >
        {microphoneEntries(value, devices).map((entry, i) => (
          // Names are not de-duplicated, so the position keeps the keys apart.
          <option key={i} value={entry.value}>
            {entry.label}
          </option>
        ))}
      </select>
      <span style={{ position: "absolute", right: 12, display: "flex", color: "var(--ink-faint)", pointerEvents: "none" }}>
        <Icon.chevron size={15} />
      </span>
    </div>
  );
}
