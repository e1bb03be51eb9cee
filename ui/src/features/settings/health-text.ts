// The connection test's chip shows at most 120 characters (UTF-16 code units) of an error.
export function cutErrorText(text: string): string {
  return text.length <= 120 ? text : text.slice(0, 117) + "…";
}

// The text a rejected command carries; anything that is not text counts as none.
export function errorTextOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return "";
}
