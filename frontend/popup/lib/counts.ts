/** The sum of the counts of a day's (or the total) entry; an absent or null entry counts 0. */
export function sumCounts(entry: Record<string, number> | null | undefined): number {
  let sum = 0;
  if (!entry) return sum;
  for (const count of Object.values(entry)) sum += count;
  return sum;
}
