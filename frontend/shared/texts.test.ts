import { describe, expect, it } from "vitest";
import { lookupText, texts, weekdayLetters } from "./texts";

describe("texts", () => {
  it("holds the 47 keys in their order", () => {
    expect(Object.keys(texts)).toEqual([
      "tabStats", "newReminder", "settings", "nextSuffix", "remindingNow", "paused", "allOff",
      "pausedUntil", "weekdays", "pause", "start", "todayCount", "delete", "cancel", "add",
      "titlePlaceholder", "descriptionPlaceholder", "color", "clearDraft", "roomLeft",
      "tooManyItems", "titleTooLong", "descriptionTooLong", "back", "reminderInterval",
      "minuteSuffix", "language", "activeHours", "activeDays", "activeFrom", "activeTo", "allDay",
      "weekdayLetters", "resumesAt", "offHours", "quitApp", "kpiToday", "kpiWeek", "kpiTotal",
      "tabToday", "tabAll", "deletedItem", "undo", "noStatsYet", "skip", "later", "done",
    ]);
  });

  it("gives every key exactly a Chinese and an English text", () => {
    for (const entry of Object.values(texts)) {
      expect(Object.keys(entry)).toEqual(["zh", "en"]);
      expect(entry.zh).not.toBe("");
      expect(entry.en).not.toBe("");
    }
  });

  it.each([
    ["todayCount", "今天 {n} 次", "{n} today"],
    ["kpiWeek", "近 7 天", "7 days"],
    ["quitApp", "退出 Calmora", "Quit Calmora"],
    ["newReminder", "新提醒", "New Reminder"],
    ["noStatsYet", "暂无数据", "No data yet"],
    ["skip", "跳过", "Skip"],
    ["done", "完成", "Done"],
    ["nextSuffix", "分钟后", "min"],
    ["minuteSuffix", "分钟", "min"],
  ] as const)("%s is %j / %j", (key, zh, en) => {
    expect(texts[key]).toEqual({ zh, en });
  });

  it("uses only plain spaces", () => {
    const all = Object.values(texts).flatMap((entry) => [entry.zh, entry.en]);
    for (const text of all) expect(text).not.toMatch(/[^\S ]|[\u00a0\u2000-\u200b\u3000]/);
    expect([...texts.todayCount.zh].map((c) => c.codePointAt(0))).toContain(0x20);
  });

  it("has one {n} in todayCount, splitting into the stated parts", () => {
    const [before, after] = texts.todayCount.zh.split("{n}");
    expect([before, after]).toEqual(["今天 ", " 次"]);
    expect(texts.todayCount.en.split("{n}")).toEqual(["", " today"]);
  });
});

describe("weekdayLetters", () => {
  it("lists Sunday to Saturday in both languages", () => {
    expect(weekdayLetters.zh).toEqual(["日", "一", "二", "三", "四", "五", "六"]);
    expect(weekdayLetters.en).toEqual(["S", "M", "T", "W", "T", "F", "S"]);
  });
});

describe("lookupText", () => {
  it.each([
    ["zh", "跳过"],
    ["en", "Skip"],
    ["", ""],
    ["fr", ""],
    ["constructor", ""],
    ["__proto__", ""],
  ])("language %j gives %j", (language, expected) => {
    expect(lookupText("skip", language)).toBe(expected);
  });
});
