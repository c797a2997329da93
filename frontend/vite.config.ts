import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const sharedDir = here("shared/");

// The shared chunk: the bridge, texts, drawings and class helpers, React, and the class-list
// libraries the shared helpers pull in. Libraries only one page uses stay in that page's chunk.
const sharedLibraries = /[\\/]node_modules[\\/](react|react-dom|scheduler|clsx|tailwind-merge)[\\/]/;
const inShared = (id: string) => id.startsWith(sharedDir) || sharedLibraries.test(id);

// Each page's HTML names its entry, the shared chunk (as a module preload) and the stylesheet; the
// shell only serves the files. All windows run in one web process, so the page opened second finds
// the shared module and the stylesheet in that process's memory cache, the sheet already parsed:
// one of each is what both pages have in common. Fail the build rather than let a new common
// import quietly split off a second shared chunk or a second stylesheet.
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

// Two pages, one shared module chunk and one stylesheet. The program embeds every file of dist/
// and serves it from its own scheme, so all asset paths are absolute and nothing is fetched
// from elsewhere at run time.
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), onlyOneSharedChunk()],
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
