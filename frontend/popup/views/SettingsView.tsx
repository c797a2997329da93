import { useSignals } from "@preact/signals-react/runtime";
import { useId, type CSSProperties } from "react";
import { cn } from "../../shared/cn";
import type { Locale } from "../../shared/types";
import { changeActiveHours, changeInterval, changeLanguage, pendingInterval, quit } from "../preferences";
import { activeHours, intervalMinutes, language, text } from "../store";
import { BackButton } from "../ui/BackButton";
import { Button } from "../ui/Button";
import { cardStyle } from "../ui/card";
import { SegmentedControl } from "../ui/SegmentedControl";
import { ViewHeader } from "../ui/ViewHeader";
import { formatDays, HALF_HOURS, parseDays, SHOWN_DAYS, toggleDay } from "./activeHours";
import { fillPercent, INTERVAL_STEP, MAX_INTERVAL, MIN_INTERVAL, stops } from "./interval";

// Each language under its own name, the same in both interface languages.
const languages = [
  ["zh", "中文"],
  ["en", "English"],
] as const satisfies readonly (readonly [Locale, string])[];

/** The interval, the language and quitting. */
export function SettingsView({ onBack }: { onBack: () => void }) {
  useSignals();
  return (
    <>
      <ViewHeader title={text("settings")} left={<BackButton onClick={onBack} />} />
      <div className="flex flex-col gap-2.5 px-gutter pt-0.5 pb-3.5">
        <IntervalCard />
        <ActiveHoursCard />
        <div
          data-slot="language"
          className={cn(cardStyle, "flex min-h-13 items-center justify-between gap-3 px-3.5")}
        >
          <span>{text("language")}</span>
          <SegmentedControl
            options={languages}
            value={language.value}
            onChange={(choice) => void changeLanguage(choice)}
            label={text("language")}
          />
        </div>
        <Button variant="danger" onClick={quit}>
          {text("quitApp")}
        </Button>
      </div>
    </>
  );
}

/**
 * The days of the week and the span of the day in which reminders run. Each change is shown at
 * once and sent to the native side; the last chosen day cannot be switched off.
 */
function ActiveHoursCard() {
  useSignals();
  const labelId = useId();
  const { days, from, to } = activeHours.value;
  const chosen = parseDays(days);
  const letters = text("weekdayLetters").split(",");
  const names = text("weekdays").split(",");
  // A time off the half-hour grid (set elsewhere) stays choosable as it is.
  const times = (current: string) =>
    HALF_HOURS.includes(current) ? HALF_HOURS : [...HALF_HOURS, current].sort();
  const select = "h-7 rounded-icon-button bg-track px-1.5 text-ink tabular-nums";

  return (
    <div data-slot="active-hours" className={cn(cardStyle, "px-3.5 py-3")}>
      <div className="flex min-h-7 items-center justify-between gap-3">
        <span id={labelId}>{text("activeHours")}</span>
        {from === to && <span className="text-label text-ink-2">{text("allDay")}</span>}
      </div>
      <div role="group" aria-label={text("activeDays")} className="mt-2 flex justify-between gap-1">
        {SHOWN_DAYS.map((day) => (
          <button
            key={day}
            type="button"
            data-day={day}
            aria-pressed={chosen.has(day)}
            aria-label={names[day]}
            title={names[day]}
            className={cn(
              "size-7 rounded-full text-xs font-medium transition",
              chosen.has(day) ? "bg-accent text-on-accent" : "bg-track text-ink-2 hover:text-ink",
            )}
            onClick={() => void changeActiveHours(formatDays(toggleDay(chosen, day)), from, to)}
          >
            {letters[day]}
          </button>
        ))}
      </div>
      <div className="mt-2.5 flex items-center gap-2" aria-labelledby={labelId}>
        <select
          data-slot="from"
          aria-label={text("activeFrom")}
          className={select}
          value={from}
          onChange={(event) => void changeActiveHours(days, event.currentTarget.value, to)}
        >
          {times(from).map((time) => (
            <option key={time}>{time}</option>
          ))}
        </select>
        <span aria-hidden="true" className="text-ink-2">
          –
        </span>
        <select
          data-slot="to"
          aria-label={text("activeTo")}
          className={select}
          value={to}
          onChange={(event) => void changeActiveHours(days, from, event.currentTarget.value)}
        >
          {times(to).map((time) => (
            <option key={time}>{time}</option>
          ))}
        </select>
      </div>
    </div>
  );
}

/**
 * The interval as a number and a slider of its stops. Every stop the thumb reaches is shown at
 * once and sent to the native side, one call per stop, in the order reached.
 */
function IntervalCard() {
  useSignals();
  const labelId = useId();
  const sliderId = useId();
  // While calls of a drag are out, the stop last asked for (see pendingInterval).
  const minutes = pendingInterval.value ?? intervalMinutes.value;
  const suffix = text("minuteSuffix");

  return (
    <div data-slot="interval" className={cn(cardStyle, "px-3.5 py-3")}>
      <div className="flex min-h-7 items-center justify-between gap-3">
        <label id={labelId} htmlFor={sliderId}>
          {text("reminderInterval")}
        </label>
        <output data-slot="value" htmlFor={sliderId} aria-labelledby={labelId}>
          <span className="mr-0.75 font-serif text-[28px] leading-none font-normal tracking-figure text-ink tabular-nums">
            {minutes}
          </span>
          <span className="text-ink-2">{suffix}</span>
        </output>
      </div>
      <input
        id={sliderId}
        type="range"
        min={MIN_INTERVAL}
        max={MAX_INTERVAL}
        step={INTERVAL_STEP}
        value={minutes}
        aria-labelledby={labelId}
        aria-valuetext={`${minutes} ${suffix}`}
        className="range mt-2.5 mb-0.5 block h-5.5 w-full"
        style={{ "--fill": `${fillPercent(minutes)}%` } as CSSProperties}
        onChange={(event) => {
          const chosen = Number(event.currentTarget.value);
          if (chosen !== minutes) void changeInterval(chosen);
        }}
      />
      <div data-slot="stops" aria-hidden="true" className="flex justify-between px-1.75">
        {stops.map((stop) => (
          <span
            key={stop}
            data-lit={stop <= minutes || undefined}
            className={cn("size-0.75 rounded-full", stop <= minutes ? "bg-accent" : "bg-ink-3")}
          />
        ))}
      </div>
    </div>
  );
}
