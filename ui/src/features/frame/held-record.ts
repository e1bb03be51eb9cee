import type { Config } from "../../design-system/types.ts";

// The frame shows only these values (the hotkey and its mode in the views' hints): an echo that
// leaves them alone keeps the held record, so an appearance change neither re-renders the frame
// nor disturbs the open view.
export function replacesHeld(held: Config | null, next: Config): boolean {
  if (!held) return true;
  return !(
    held.onboarded === next.onboarded &&
    held.userName === next.userName &&
    held.theme.productName === next.theme.productName &&
    held.hotkey === next.hotkey &&
    held.triggerMode === next.triggerMode
  );
}

// The record that finishing the onboarding saves: every other key as held.
export function onboardedRecord(held: Config, name: string, model: string): Config {
  return { ...held, userName: name, model, onboarded: true };
}

export function avatarLetter(userName: string): string {
  const first = [...userName.trim()][0];
  return first ? first.toUpperCase() : "T";
}

export function displayName(userName: string): string {
  return userName.trim() || "Velto";
}
