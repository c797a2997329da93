import type { Plugin } from "vite";

// Where each Lucide icon lives in the package: one module per icon, named after it.
const iconModule = /[\\/]lucide-react[\\/]dist[\\/](?:esm|cjs)[\\/]icons[\\/]([^\\/]+?)\.m?js$/;

/** A bundle as the check sees it: each chunk's modules with the length of the code they kept. */
export type BundleModules = Iterable<{
  fileName: string;
  modules: Record<string, { renderedLength: number }>;
}>;

/** The Lucide icons that made it into the bundle's code but are not in `allowed`, with their file. */
export function unlistedIcons(
  bundle: BundleModules,
  allowed: readonly string[],
): { icon: string; fileName: string }[] {
  const found: { icon: string; fileName: string }[] = [];
  for (const chunk of bundle) {
    for (const [id, module] of Object.entries(chunk.modules)) {
      const icon = iconModule.exec(id)?.[1];
      if (icon !== undefined && module.renderedLength > 0 && !allowed.includes(icon)) {
        found.push({ icon, fileName: chunk.fileName });
      }
    }
  }
  return found;
}

/**
 * Fails the build when a Lucide icon other than the `allowed` ones reaches the output: the popup
 * imports each icon from its own module, and a stray import of the whole set (or of another
 * icon) would silently grow the program.
 */
export function onlyListedIcons(allowed: readonly string[]): Plugin {
  return {
    name: "calmora:only-listed-icons",
    apply: "build",
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).flatMap((file) => (file.type === "chunk" ? [file] : []));
      const stray = unlistedIcons(chunks, allowed);
      if (stray.length > 0) {
        this.error(
          `icons outside the list in the bundle: ${stray.map((s) => `${s.icon} (${s.fileName})`).join(", ")}`,
        );
      }
    },
  };
}
