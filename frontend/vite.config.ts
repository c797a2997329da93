import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { onlyListedIcons } from "./tools/onlyListedIcons.ts";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const sharedDir = here("shared/");
// The contract with the native side lives beside the native code; the shared modules read it.
const contractFile = here("../contract/contract.json");

// The shared chunk: the bridge, the contract, texts, drawings and class helpers, React, and the
// class-list libraries the shared helpers pull in. Libraries only one page uses stay in that
// page's chunk, except CommonJS ones: the bundler's helpers for CommonJS go with the first chunk
// that needs them, and a second chunk needing them splits them off into a file of their own. So
// the shim through which the popup's signals reach React (a few hundred bytes, run only when
// required) joins React here.
const sharedLibraries =
  /[\\/]node_modules[\\/](react|react-dom|scheduler|clsx|tailwind-merge|use-sync-external-store)[\\/]/;
const inShared = (id: string) =>
  id.startsWith(sharedDir) || id === contractFile || sharedLibraries.test(id);

// Each page's HTML names its own entry, the shared chunk (as a module preload) and the stylesheet;
// the shell only serves those files from the table compiled into the program. The code both pages
// use (React, the bridge, texts, drawings) stays in that one chunk, so the program carries it once
// and every page loads exactly three files of code and style (and the three faces of
// shared/fonts). Fail the build rather than let a new common import
// quietly split off a second shared chunk or a second stylesheet.
function onlyOneSharedChunk(): Plugin {
  return {
    name: "calmora:only-one-shared-chunk",
    apply: "build",
    generateBundle(_options, bundle) {
      const files = Object.values(bundle);
      const shared = files.filter((file) => file.type === "chunk" && !file.isEntry);
      const sheets = files.filter((file) => file.fileName.endsWith(".css"));
      if (shared.length !== 1 || sheets.length !== 1) {
        this.error(
          `expected one shared chunk and one stylesheet, got ${shared.map((f) => f.fileName).join(", ")} and ${sheets.map((f) => f.fileName).join(", ")}`,
        );
      }
    },
  };
}

// The popup's seven icons (popup/ui/icons.ts); any other Lucide icon in the output fails the build.
const popupIcons = ["chart-no-axes-column", "settings-2", "chevron-left", "pause", "play", "plus", "x"];

// Two pages, one shared module chunk and one stylesheet. The program embeds every file of dist/
// and serves it from its own scheme, so all asset paths are absolute and nothing is fetched
// from elsewhere at run time.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), onlyOneSharedChunk(), onlyListedIcons(popupIcons)],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The pages run in a current WebKit, which preloads modules natively.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        popup: here("index.html"),
        notification: here("notification.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [
            { name: "shared", test: inShared },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./tests/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
  },
});
