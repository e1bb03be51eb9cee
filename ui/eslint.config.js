// The pages' linter: the rooms of ui/src and which may import which (tools/rooms.js).
import tsParser from "velto-ts-parser";
import rooms from "./tools/rooms.js";

export default [
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { velto: { rules: { rooms } } },
    rules: { "velto/rooms": "error" },
  },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
];
