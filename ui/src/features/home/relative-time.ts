// How long ago a dictation was made, from its seconds since 1970.
export function relativeTime(createdAt: number, nowSeconds: number = Date.now() / 1000): string {
  const age = Math.max(0, nowSeconds - createdAt);
  if (age < 60) return "just now";
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  if (age < 172800) return "Yesterday";
  return `${Math.floor(age / 86400)}d ago`;
}
