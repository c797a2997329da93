/**
 * Whether two plain JSON values are the same, members in the same order: what comparing their
 * JSON texts would say, without building the texts. It stops at the first difference, and for
 * equal values it only walks them, which for a state of 100,000 items or years of daily counts is
 * several times faster than writing both out.
 */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const isArray = Array.isArray(a);
  if (isArray !== Array.isArray(b)) return false;
  if (isArray) {
    const left = a as unknown[];
    const right = b as unknown[];
    if (left.length !== right.length) return false;
    for (let i = 0; i < left.length; i++) if (!sameJson(left[i], right[i])) return false;
    return true;
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  const otherKeys = Object.keys(right);
  if (keys.length !== otherKeys.length) return false;
  // The order counts: the pages show today's entries in the order the native side lists them.
  let i = 0;
  for (const key of keys) {
    if (key !== otherKeys[i++] || !sameJson(left[key], right[key])) return false;
  }
  return true;
}
