// The typed name as the flow uses it: without white space around it.
export function trimmedName(typed: string): string {
  return typed.trim();
}

export function canContinue(typed: string): boolean {
  return trimmedName(typed) !== "";
}

// "Nice to meet you, Ana." / "Nice to meet you."
export function withName(text: string, typed: string, end: string): string {
  const name = trimmedName(typed);
  return name ? `${text}, ${name}${end}` : `${text}${end}`;
}

export const REMOTE_MODEL = "thonburian";
