/** What the notification window was opened for, as the native side put it into the address. */
export interface Notice {
  key: string;
  title: string;
  subtitle: string;
  /** A CSS colour; the accent when the address carries none. */
  color: string;
  /** "zh" or "en" as sent; any other value is kept and simply has no texts. */
  language: string;
  /** Whether the card may be put off ("later"): not once it was twice in a row. */
  later: boolean;
}

/** Reads the address query; missing values fall back so the page never fails on its address. */
export function readNotice(search: string): Notice {
  const query = new URLSearchParams(search);
  return {
    key: query.get("key") ?? "",
    title: query.get("title") ?? "",
    subtitle: query.get("subtitle") ?? "",
    color: query.get("color") || "var(--accent)",
    language: query.get("lang") ?? "zh",
    later: query.get("later") === "1",
  };
}
