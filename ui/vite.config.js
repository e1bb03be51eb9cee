import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const here = import.meta.dirname;
// The transcription service's address as the native build sets it; the pages show its host.
const transcribeUrl = process.env.VELTO_TRANSCRIBE_URL || "https://api.velto.app";
const transcribeHost = transcribeUrl.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "").replace(/\/+$/, "");
// The shell's page-side modules: each its own file, loaded on demand and only inside the shell.
const shellModules = ["core", "event", "window", "app", "updater", "process"];

// Both pages are built together; the shell serves the output from its asset table.
// The output folder is given by the native build (--outDir), never a folder in the sources.
export default defineConfig({
  base: "/",
  resolve: {
    alias: { "@fontsource": resolve(here, "node_modules/@fontsource") },
  },
  define: { __VELTO_TRANSCRIBE_HOST__: JSON.stringify(transcribeHost) },
  oxc: { jsx: { runtime: "automatic" } },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}", "tools/**/*.test.js"],
  },
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    rolldownOptions: {
      input: {
        dashboard: resolve(here, "index.html"),
        overlay: resolve(here, "overlay.html"),
        ...Object.fromEntries(shellModules.map((m) => [m, resolve(here, `src/lib/shell/${m}.ts`)])),
      },
      preserveEntrySignatures: "strict",
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // React and the design system are shared by both pages: one module, one stylesheet.
        // The loader helper of on-demand modules travels with them.
        codeSplitting: {
          groups: [
            {
              name: "primitives",
              test: /node_modules[\\/](react|react-dom|scheduler)[\\/]|src[\\/]design-system[\\/]|vite[\\/]preload-helper/,
            },
          ],
        },
      },
    },
  },
});
