import type { ClassValue } from "clsx";
import { cn } from "../../shared/cn";

type VariantTable = Record<string, Record<string, ClassValue>>;

/** A choice per variant; `true` and `false` pick the options named "true" and "false". */
export type VariantChoice<T extends VariantTable> = {
  [K in keyof T]?: (keyof T[K] & string) | (("true" | "false") extends keyof T[K] ? boolean : never);
};

/**
 * A class list made of a base and one option per variant, the options of which are named classes
 * lists (in the manner of `cva`): `variants({ base, variants, defaults })` gives a function of
 * the chosen options and extra classes, which win over the variant's own where they conflict.
 */
export function variants<T extends VariantTable>(config: {
  base: ClassValue;
  variants: T;
  defaults: { [K in keyof T]: keyof T[K] & string };
}) {
  return (choice: VariantChoice<T> = {}, ...extra: ClassValue[]): string => {
    const chosen = Object.keys(config.variants).map((name) => {
      const option = choice[name] ?? config.defaults[name];
      return config.variants[name]?.[String(option)];
    });
    return cn(config.base, ...chosen, ...extra);
  };
}
