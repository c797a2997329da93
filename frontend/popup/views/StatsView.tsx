import { useSignals } from "@preact/signals-react/runtime";
import { useState, type CSSProperties } from "react";
import { cn } from "../../shared/cn";
import { weekdayLetters, type TextKey } from "../../shared/texts";
import { sumCounts } from "../lib/counts";
import { dayKey, lastDays } from "../lib/days";
import { items, language, stats, text } from "../store";
import { BackButton } from "../ui/BackButton";
import { SegmentedControl } from "../ui/SegmentedControl";
import { ViewHeader } from "../ui/ViewHeader";
import { barHeights, rankRows, rowMaximum, type RankedRow } from "./ranking";

type Tab = "today" | "all";

/**
 * Completions today, over the last seven days and in total, the week as a bar chart and the items
 * ranked by their count, today's or all time's. Everything comes from the last state; the view
 * only reads.
 */
export function StatsView({ onBack }: { onBack: () => void }) {
  useSignals();
  const [tab, setTab] = useState<Tab>("today");
  const now = Date.now();
  const { daily, total } = stats.value;
  const days = lastDays(7, now);
  const counts = days.map((day) => sumCounts(daily[dayKey(day)]));
  const today = daily[dayKey(now)] ?? {};
  const rows = rankRows(tab === "today" ? today : total, items.value);

  const figures: [TextKey, number][] = [
    ["kpiToday", sumCounts(today)],
    ["kpiWeek", counts.reduce((sum, count) => sum + count, 0)],
    ["kpiTotal", sumCounts(total)],
  ];

  return (
    <>
      <ViewHeader title={text("tabStats")} left={<BackButton onClick={onBack} />} />
      <div className="min-h-0 flex-1 overflow-y-auto px-gutter pb-3.5">
        <div className="grid grid-cols-3 gap-2 pb-4">
          {figures.map(([label, figure]) => (
            <div key={label} data-slot="figure">
              <span className="block font-serif text-[30px] leading-[1.1] font-normal tracking-figure tabular-nums">
                {figure}
              </span>
              <span className="text-label text-ink-2">{text(label)}</span>
            </div>
          ))}
        </div>
        <WeekChart days={days} counts={counts} />
        <SegmentedControl
          options={[
            ["today", text("tabToday")],
            ["all", text("tabAll")],
          ]}
          value={tab}
          onChange={setTab}
          label={text("tabStats")}
        />
        {rows.length === 0 ? (
          <p data-slot="empty" className="my-8 text-center text-xs text-ink-2">
            {text("noStatsYet")}
          </p>
        ) : (
          <RankedList rows={rows} />
        )}
      </div>
    </>
  );
}

/** Seven bars, oldest day first and today last, as one image named by its counts. */
function WeekChart({ days, counts }: { days: Date[]; counts: number[] }) {
  useSignals();
  const letters = weekdayLetters[language.value];
  const heights = barHeights(counts);
  return (
    <div
      role="img"
      data-slot="chart"
      aria-label={`${text("kpiWeek")}: ${counts.join(", ")}`}
      className="mb-4 grid h-37 grid-cols-7 gap-2.5 rounded-tile px-3 pt-4 pb-2.5 shadow-card"
    >
      {days.map((day, i) => {
        const isToday = i === days.length - 1;
        return (
          <div key={i} className="flex flex-col items-center justify-end gap-1.75">
            <span
              data-slot="bar"
              className={cn(
                "w-full max-w-2.5 rounded-bar",
                counts[i] === 0 ? "bg-track" : isToday ? "bg-accent" : "bg-mark",
              )}
              style={{ height: heights[i] }}
            />
            <span
              data-slot="letter"
              className={cn("text-caption", isToday ? "font-semibold text-ink" : "text-ink-2")}
            >
              {letters[day.getDay()]}
            </span>
          </div>
        );
      })}
    </div>
  );
}

/**
 * One row per ranked item: its dot, its title, its share of the largest count, its count. The
 * title takes whatever width the others leave, so only a really long one is cut.
 */
function RankedList({ rows }: { rows: RankedRow[] }) {
  useSignals();
  const max = rowMaximum(rows);
  const lang = language.value;
  return (
    <ul data-slot="ranked" className="mt-2.5">
      {rows.map(({ item, count }) => {
        const name = item ? (item.title?.[lang] ?? "") : text("deletedItem");
        return (
          <li
            key={item ? item.key : ""}
            data-slot="row"
            data-key={item?.key}
            className="tone grid h-8 grid-cols-[8px_minmax(0,1fr)_var(--spacing-rank-bar)_minmax(30px,auto)] items-center gap-2.5"
            style={{ "--c": item ? item.backgroundColor : "var(--ink-2)" } as CSSProperties}
          >
            <span aria-hidden="true" className="size-2 rounded-full bg-tone" />
            <span data-slot="name" title={name} className={cn("truncate", !item && "text-ink-2")}>
              {name}
            </span>
            <span aria-hidden="true" className="h-1.5 overflow-hidden rounded-full bg-track">
              <span
                data-slot="fill"
                className="block h-full rounded-full bg-tone"
                style={{ width: `${(count / max) * 100}%` }}
              />
            </span>
            <span
              data-slot="count"
              className={cn("text-right font-serif font-semibold tabular-nums", !item && "text-ink-2")}
            >
              {count}
            </span>
          </li>
        );
      })}
    </ul>
  );
}
