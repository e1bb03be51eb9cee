import { LineArt } from "../../design-system/components/Icon.tsx";

// The error glyph: two crossed lines that pop in.
export function Cross({ size }: { size: number }) {
  return (
    <LineArt size={size} sw={2}>
      <path d="M18 6L6 18M6 6l12 12" />
    </LineArt>
  );
}
