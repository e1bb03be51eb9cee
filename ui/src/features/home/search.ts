export interface Row {
  src: string;
  txt: string;
  t: string;
  wpm: number;
  dur: string;
}

export function filterText(query: string): string {
  return query.trim().toLowerCase();
}

// Only the transcript is searched, case-insensitively.
export function filterRows(rows: readonly Row[], query: string): Row[] {
  const needle = filterText(query);
  if (!needle) return [...rows];
  return rows.filter((r) => r.txt.toLowerCase().includes(needle));
}
