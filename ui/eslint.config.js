// The pages' linter: ESLint's and typescript-eslint's recommended rules, the rules of hooks, and
// the rooms of ui/src with which may import which (tools/rooms.js).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tsParser from "velto-ts-parser";
import tsPlugin from "velto-ts-parser/plugin.cjs";
import rooms from "./tools/rooms.js";

export default [
  js.configs.recommended,
  { files: ["vite.config.js"], languageOptions: { globals: { process: "readonly" } } },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { "@typescript-eslint": tsPlugin },
    rules: {
      ...tsPlugin.configs["eslint-recommended"].overrides[0].rules,
      ...tsPlugin.configs.recommended.rules,
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ...reactHooks.configs.flat.recommended,
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { velto: { rules: { rooms } } },
    rules: { "velto/rooms": "error" },
  },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
];
