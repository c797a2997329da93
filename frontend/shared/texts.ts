import type { Locale } from "./types";

/**
 * Every text the pages show that is not data, in both languages. Item titles and descriptions are not here:
 * they travel inside each item. Spaces are plain U+0020; "{n}" in `todayCount` is split out by
 * the popup, never substituted.
 */
export const texts = {
  tabStats: { zh: "统计", en: "Stats" },
  newReminder: { zh: "新提醒", en: "New Reminder" },
  settings: { zh: "设置", en: "Settings" },
  nextSuffix: { zh: "分钟后", en: "min" },
  remindingNow: { zh: "提醒中", en: "Reminding" },
  paused: { zh: "已暂停", en: "Paused" },
  allOff: { zh: "提醒已全部关闭", en: "All reminders are off" },
  /** Under the dial while a timed pause lasts; "{t}" is when it ends. */
  pausedUntil: { zh: "至 {t}", en: "until {t}" },
  /** Short weekday names, Sunday first, for a moment on another day ("Mon 09:00"). */
  weekdays: { zh: "周日,周一,周二,周三,周四,周五,周六", en: "Sun,Mon,Tue,Wed,Thu,Fri,Sat" },
  pause: { zh: "暂停", en: "Pause" },
  start: { zh: "开始", en: "Start" },
  todayCount: { zh: "今天 {n} 次", en: "{n} today" },
  delete: { zh: "删除", en: "Delete" },
  cancel: { zh: "取消", en: "Cancel" },
  add: { zh: "添加", en: "Add" },
  titlePlaceholder: { zh: "标题", en: "Title" },
  descriptionPlaceholder: { zh: "描述", en: "Description" },
  color: { zh: "颜色", en: "Color" },
  /** Empties the new reminder form. */
  clearDraft: { zh: "清空", en: "Clear" },
  /** Read with a field near its limit; "{n}" is how many characters still fit. */
  roomLeft: { zh: "还可输入 {n} 字", en: "{n} characters left" },
  /** The native side's own limits, when it refuses a new reminder for one; "{n}" is the most. */
  tooManyItems: { zh: "自定义提醒最多 {n} 个", en: "At most {n} custom reminders" },
  titleTooLong: { zh: "标题太长", en: "The title is too long" },
  descriptionTooLong: { zh: "描述太长", en: "The description is too long" },
  back: { zh: "返回", en: "Back" },
  reminderInterval: { zh: "提醒间隔", en: "Interval" },
  minuteSuffix: { zh: "分钟", en: "min" },
  language: { zh: "语言", en: "Language" },
  activeHours: { zh: "提醒时段", en: "Active hours" },
  activeDays: { zh: "提醒的日子", en: "Days with reminders" },
  activeFrom: { zh: "开始时间", en: "From" },
  activeTo: { zh: "结束时间", en: "To" },
  allDay: { zh: "全天", en: "All day" },
  /** One letter a weekday for the day buttons, Sunday first. */
  weekdayLetters: { zh: "日,一,二,三,四,五,六", en: "S,M,T,W,T,F,S" },
  /** Under the dial outside the active hours; "{t}" is when reminders come back. */
  resumesAt: { zh: "{t} 恢复", en: "back {t}" },
  offHours: { zh: "非提醒时段", en: "Off hours" },
  quitApp: { zh: "退出 Calmora", en: "Quit Calmora" },
  kpiToday: { zh: "今天", en: "Today" },
  kpiWeek: { zh: "近 7 天", en: "7 days" },
  kpiTotal: { zh: "累计", en: "Total" },
  tabToday: { zh: "今天", en: "Today" },
  tabAll: { zh: "全部", en: "All" },
  deletedItem: { zh: "已删除", en: "Deleted" },
  /** Beside "deletedItem" after a deletion, for a few seconds. */
  undo: { zh: "撤销", en: "Undo" },
  noStatsYet: { zh: "暂无数据", en: "No data yet" },
  skip: { zh: "跳过", en: "Skip" },
  later: { zh: "稍后", en: "Later" },
  done: { zh: "完成", en: "Done" },
} as const satisfies Record<string, Record<Locale, string>>;

export type TextKey = keyof typeof texts;

/** Day labels of the weekly chart, index 0 for Sunday as in Date#getDay. */
export const weekdayLetters = {
  zh: ["日", "一", "二", "三", "四", "五", "六"],
  en: ["S", "M", "T", "W", "T", "F", "S"],
} as const satisfies Record<Locale, readonly string[]>;

/**
 * The text of `key` in `language`, unchanged. A language other than "zh" and "en" gives an
 * empty text rather than falling back: the notification address may carry any "lang" value,
 * and names such as "constructor" must not reach into the object's prototype.
 */
export function lookupText(key: TextKey, language: string): string {
  const entry: Record<string, string> = texts[key];
  return Object.hasOwn(entry, language) ? (entry[language] ?? "") : "";
}
