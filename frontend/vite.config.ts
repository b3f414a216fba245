import { availableParallelism } from "node:os";
import { loadEnv } from "vite";
import { defineConfig } from "vitest/config";

// Pages load from the bridge in every build; under `vite dev` the bridge is
// elsewhere, so its command and event paths are proxied to TROVANE_BRIDGE
// (e.g. http://127.0.0.1:43117) when it is set.
export default defineConfig(({ mode }) => {
  const bridge = loadEnv(mode, ".", "TROVANE_").TROVANE_BRIDGE;
  return {
    base: "/",
    oxc: { jsx: { runtime: "automatic", importSource: "react" } },
    server: {
      port: 1420,
      strictPort: true,
      proxy: bridge
        ? {
            "/ipc": { target: bridge, changeOrigin: true },
            "/events": { target: bridge, changeOrigin: true, ws: true },
          }
        : undefined,
    },
    build: {
      outDir: "dist",
      emptyOutDir: true,
      assetsDir: "assets",
      // The page runs under a policy without 'unsafe-inline' for scripts:
      // nothing may be inlined into index.html or turned into data: modules.
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      rolldownOptions: {
        // The entry's exports are nobody's: inlining needs leave to drop them.
        preserveEntrySignatures: false,
        // lucide-react marks its modules "use client", which means nothing here.
        onwarn(warning, warn) {
          if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
        },
        output: {
          // Small shared chunks are copied into the chunks that use them (one
          // module state across the copies): each chunk costs the page's main
          // thread a request before its code runs, and the popover's first frame
          // fetched some forty of them. Chunks holding styles stay files.
          // Everything the entry imports is one file beside it (the bundler
          // would split it by which lazy chunks share each part).
          codeSplitting: {
            inlineChunks: { maxSize: 10 * 1024, exclude: /\.css(\?|$)/ },
            groups: [{ name: "entry", tags: ["$initial"] }],
          },
          entryFileNames: "assets/[name]-[hash].js",
          chunkFileNames: "assets/[name]-[hash].js",
          assetFileNames: "assets/[name]-[hash][extname]",
        },
      },
    },
    test: {
      environment: "node",
      include: ["src/**/*.test.{ts,tsx}"],
      // The language tables and the registry's icons are lazy chunks in the page; tests start with all of them loaded.
      setupFiles: ["src/i18n/tables/preload.test-support.ts", "src/widgets/icons.test-support.ts"],
      // One test file per CPU: vitest's default leaves one CPU to its main
      // process, which mostly waits here, so a two-CPU machine ran one file at a time.
      maxWorkers: availableParallelism(),
    },
  };
});
