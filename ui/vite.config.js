import { resolve } from "node:path";
import { defineConfig } from "vite";

// Both pages are built together; the shell serves the output from its asset table.
// The output folder is given by the native build (--outDir), never a folder in the sources.
export default defineConfig({
  base: "/",
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        dashboard: resolve(import.meta.dirname, "index.html"),
        overlay: resolve(import.meta.dirname, "overlay.html"),
        // The shell's page-side modules, each its own file, loaded on demand inside the shell.
        ...Object.fromEntries(
          ["core", "event", "window", "app", "updater", "process"].map((m) => [
            m,
            resolve(import.meta.dirname, `src/shell/${m}.js`),
          ]),
        ),
      },
      preserveEntrySignatures: "strict",
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
