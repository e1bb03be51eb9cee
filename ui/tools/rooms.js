// The rooms of ui/src and which may import which. A feature never imports another feature (the
// page hands one feature's views to another); the design system never imports a feature or a
// page; nothing imports a page; and the shell's page-side modules in lib/shell are imported by
// the gateway to the core alone, and import nothing outside lib/shell.
import { relative, resolve, sep } from "node:path";

const SRC = resolve(import.meta.dirname, "../src");
const GATEWAY = resolve(SRC, "design-system/services/shell.ts");

// "features/home", "lib/shell", "design-system" or "pages"; null for a file outside src.
function roomOf(file) {
  const parts = relative(SRC, file).split(sep);
  if (parts[0] === ".." || parts.length < 2) return null;
  return parts[0] === "features" || parts[0] === "lib" ? `${parts[0]}/${parts[1]}` : parts[0];
}

// Why file may not import target, or null when it may.
export function refusal(file, target) {
  const from = roomOf(file);
  const to = roomOf(target);
  if (!from || !to || from === to) return null;
  if (from.startsWith("lib/")) return `${from} imports nothing outside itself`;
  if (to.startsWith("lib/")) return file === GATEWAY ? null : "only the gateway to the core, design-system/services/shell.ts, imports lib/shell";
  if (to === "pages") return "nothing imports a page";
  if (from.startsWith("features/") && to.startsWith("features/")) return `a feature never imports another (${from} imports ${to})`;
  if (from === "design-system" && to.startsWith("features/")) return "the design system never imports a feature";
  return null;
}

export default {
  meta: {
    type: "problem",
    docs: { description: "Keeps each room of ui/src to the rooms it may import" },
    schema: [],
    messages: { refused: "{{why}}" },
  },
  create(context) {
    const check = (source) => {
      if (source?.type !== "Literal" || typeof source.value !== "string" || !source.value.startsWith(".")) return;
      const why = refusal(context.filename, resolve(context.filename, "..", source.value));
      if (why) context.report({ node: source, messageId: "refused", data: { why } });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};
