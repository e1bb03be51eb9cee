export interface ModelOption {
  id: string;
  size: string;
  speed: string;
  acc: number;
}

// The local recognition models, smallest first; acc is accuracy in dots of five.
export const MODEL_OPTIONS: readonly ModelOption[] = [
  { id: "tiny", size: "75 MB", speed: "32×", acc: 2 },
  { id: "base", size: "142 MB", speed: "16×", acc: 3 },
  { id: "small", size: "466 MB", speed: "6×", acc: 3 },
  { id: "medium", size: "1.5 GB", speed: "2×", acc: 4 },
  { id: "large-v3", size: "2.9 GB", speed: "1×", acc: 5 },
];

// What a model row says on its right: the running percentage, or that the file is missing.
export function rowStatus(percent: number | undefined, present: boolean | undefined): string | null {
  if (percent !== undefined) return `${percent}%`;
  if (present === false) return "download";
  return null;
}
