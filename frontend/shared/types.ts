import type { NewItemMember } from "./contract";

/** A language code. The native side only ever reports "zh" or "en". */
export type Locale = "zh" | "en";

/** A text in both interface languages. */
export interface LocalizedText {
  zh: string;
  en: string;
}

/** One reminder item, built-in or custom, as the native side sends it. */
export interface NotifyItem {
  key: string;
  title: LocalizedText;
  subtitle: LocalizedText;
  enabled: boolean;
  backgroundColor: string;
  fontColor: string;
  /** Absent means false. */
  isCustom?: boolean;
}

/** What the new reminder form sends to be added: the contract's members of a new item. */
export type NewItem = Record<NewItemMember, string>;

/** Completion counts: per day key ("2025-03-07") and item key, and in total per item key. */
export interface StatsData {
  daily: Record<string, Record<string, number> | null>;
  total: Record<string, number>;
}

/** The pending countdown: RFC 3339 local times of its start and its due moment. */
export interface Next {
  since: string;
  at: string;
}

/**
 * The days of the week ("sun,mon,…", week order) and the time of day ("09:00" to "18:00") in which
 * reminders run. `from` equal to `to` is the whole day; `from` after `to` crosses midnight.
 */
export interface ActiveHours {
  days: string;
  from: string;
  to: string;
}

/** The snapshot that the pages render; also the payload of "state:changed". */
export interface State {
  items: NotifyItem[];
  intervalMinutes: number;
  language: Locale;
  running: boolean;
  next: Next | null;
  /** When a timed pause ends (RFC 3339 local time), while there is one. */
  pausedUntil: string | null;
  /** The days and hours reminders run in; every day, all day by default. */
  activeHours: ActiveHours;
  /** While running but outside the active hours: when reminders come back (RFC 3339). */
  resumesAt: string | null;
  stats: StatsData;
}

/**
 * The user's answer to a notification. Only "done" counts as a completion; "later" brings the same
 * card back in five minutes (twice at most in a row).
 */
export type DismissAction = "done" | "skip" | "later";
