import { useSignals } from "@preact/signals-react/runtime";
import type { CSSProperties } from "react";
import { Calmora } from "../../shared/bridge";
import { sumCounts } from "../lib/counts";
import { items, next, pausedUntil, resumesAt, running, stats, text } from "../store";
import { Button } from "../ui/Button";
import { Pause, Play } from "../ui/icons";
import { countdown, shortMoment, todayDots, todayEntry } from "./countdown";
import { Dial } from "./Dial";
import { useRedrawWhileVisible } from "./useRedraw";

/** How often the section is drawn again while nothing else changes: minutes, ring, midnight. */
export const REDRAW_MS = 5000;

// A refused call changes nothing here: the native side broadcasts its unchanged state after it.
const ignore = () => {};

/** A word in the dial's centre, smaller when long so that it stays clear of the ticks. */
function Status({ children }: { children: string }) {
  return (
    <span
      data-slot="status"
      className={`font-serif-zh font-semibold ${children.length > 6 ? "text-[15px]" : "text-[18px]"}`}
    >
      {children}
    </span>
  );
}

/** The dial with the minutes to the next reminder, today's completions and the start/pause button. */
export function NextReminder() {
  useSignals();
  useRedrawWhileVisible(REDRAW_MS);
  const now = Date.now();
  const anyEnabled = items.value.some((item) => item.enabled);
  const back = running.value ? resumesAt.value : null;
  const { minutesLeft, progress } = countdown(running.value, next.value, now, anyEnabled && !back);
  const weekdays = text("weekdays").split(",");
  const today = todayEntry(stats.value, now);
  const until = !running.value && pausedUntil.value;

  return (
    <section className="mx-gutter mb-3 grid shrink-0 grid-cols-[var(--spacing-dial)_1fr] grid-rows-2 gap-x-6 border-b-[0.5px] border-line pt-1 pb-4.5">
      <div className="relative row-span-2 size-dial">
        <Dial progress={progress} />
        <div
          data-slot="centre"
          aria-live="polite"
          className="absolute inset-0 flex flex-col items-center justify-center"
        >
          {minutesLeft !== null ? (
            <>
              <span
                data-slot="minutes"
                className="font-serif text-[46px] leading-[0.95] font-normal tracking-[-1.5px] tabular-nums"
              >
                {minutesLeft}
              </span>
              <span className="mt-1.25 text-label text-ink-2">{text("nextSuffix")}</span>
            </>
          ) : back ? (
            <>
              <Status>{text("offHours")}</Status>
              <span data-slot="until" className="mt-1 text-label text-ink-2 tabular-nums">
                {text("resumesAt").replace("{t}", shortMoment(back, now, weekdays))}
              </span>
            </>
          ) : running.value && !anyEnabled ? (
            <span
              data-slot="status"
              className="px-3 text-center font-serif-zh text-[15px] leading-tight font-semibold text-balance"
            >
              {text("allOff")}
            </span>
          ) : (
            <>
              <Status>{running.value ? text("remindingNow") : text("paused")}</Status>
              {until && (
                <span data-slot="until" className="mt-1 text-label text-ink-2 tabular-nums">
                  {text("pausedUntil").replace("{t}", shortMoment(until, now, weekdays))}
                </span>
              )}
            </>
          )}
        </div>
      </div>
      <TodayLine dots={todayDots(today, items.value)} total={sumCounts(today)} />
      <RunButton />
    </section>
  );
}

function TodayLine({ dots, total }: { dots: string[]; total: number }) {
  useSignals();
  const line = text("todayCount");
  const at = line.indexOf("{n}");
  const before = at < 0 ? line : line.slice(0, at);
  const after = at < 0 ? "" : line.slice(at + "{n}".length);
  return (
    <div className="col-start-2 row-start-1 flex flex-col items-start gap-2 self-end">
      {dots.length > 0 && (
        <div data-slot="dots" aria-hidden="true" className="flex flex-wrap gap-1">
          {dots.map((colour, i) => (
            <span
              key={i}
              className="tone size-dot rounded-full bg-tone"
              style={{ "--c": colour } as CSSProperties}
            />
          ))}
        </div>
      )}
      <p data-slot="count" className="text-[12.5px] whitespace-nowrap text-ink-2">
        {before}
        <span className="mx-0.5 font-serif text-2xl leading-none font-normal text-ink tabular-nums">
          {total}
        </span>
        {after}
      </p>
    </div>
  );
}

/** Starts or pauses the reminders; how it looks follows the broadcast state, never the click. */
function RunButton() {
  useSignals();
  const on = running.value;
  const label = on ? text("pause") : text("start");
  return (
    <Button
      variant={on ? "round" : "accentRound"}
      aria-label={label}
      title={label}
      className="col-start-2 row-start-2 mt-4 self-start"
      onClick={() => void (on ? Calmora.stop() : Calmora.start()).catch(ignore)}
    >
      {on ? (
        <Pause size={15} fill="currentColor" />
      ) : (
        <Play size={15} fill="currentColor" className="translate-x-px" />
      )}
    </Button>
  );
}
