import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { animations, freezeAnimation, playAnimation } from "../shared/animations";
import { Calmora } from "../shared/bridge";
import { cn } from "../shared/cn";
import { useReducedMotion } from "../shared/motion";
import { lookupText, type TextKey } from "../shared/texts";
import type { DismissAction } from "../shared/types";
import type { Notice } from "./address";

/** The drawing of a built-in item; custom keys (and anything else) have none. */
function markupFor(key: string): string | undefined {
  const markup: unknown = Object.hasOwn(animations, key) ? animations[key] : undefined;
  return typeof markup === "string" && markup !== "" ? markup : undefined;
}

/** The first whole code point of the title, so an emoji is never cut in half. */
function firstLetter(title: string): string {
  return Array.from(title)[0] ?? "";
}

const buttonBase = "h-[38px] rounded-[10px] font-semibold";

/**
 * The break card. It is an alert dialog named by its title and described by its subtitle, and
 * takes the focus as it shows, so a screen reader says that it came and what it asks. With the
 * focus on the card (not on one of its buttons), Enter answers Done; Escape answers Skip wherever
 * the focus is in it, and never closes the window (./main.tsx claims the key before the card is
 * drawn).
 */
export function NotificationCard({ notice }: { notice: Notice }) {
  const [busy, setBusy] = useState(false);
  const markup = markupFor(notice.key);
  const text = (key: TextKey) => lookupText(key, notice.language);
  const titleId = useId();
  const subtitleId = useId();
  const card = useRef<HTMLDivElement>(null);
  const drawing = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();
  const frozen = useRef(false);

  // Where the desktop asks for less motion the drawing shows its resting frame, from the first
  // paint and whenever the wish changes while the card is open.
  useLayoutEffect(() => {
    const element = drawing.current;
    if (!element) return;
    if (reduced) {
      freezeAnimation(element, notice.key);
      frozen.current = true;
    } else if (frozen.current) {
      playAnimation(element);
      frozen.current = false;
    }
  }, [reduced, notice.key]);

  // The native side closes the window while the call runs; the fade is all the user sees of the
  // answer. The buttons stay enabled: a second click is a second call that the native side
  // ignores once the window is gone.
  async function answer(action: DismissAction) {
    setBusy(true);
    await Calmora.dismiss(action);
  }

  useEffect(() => {
    card.current?.focus({ preventScroll: true });
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.isComposing || event.repeat || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === "Escape") {
        event.preventDefault();
        void answer("skip");
      } else if (event.key === "Enter" && !(document.activeElement instanceof HTMLButtonElement)) {
        // On a button, Enter is that button's.
        event.preventDefault();
        void answer("done");
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
    // `answer` only sets state and calls the native side: the first one serves throughout.
  }, []);

  return (
    <div
      ref={card}
      role="alertdialog"
      aria-labelledby={titleId}
      aria-describedby={notice.subtitle !== "" ? subtitleId : undefined}
      tabIndex={-1}
      data-slot="card"
      data-busy={busy || undefined}
      className={cn(
        "tone relative flex w-notification flex-col items-center rounded-notification bg-panel px-[22px] pt-[26px] pb-[18px] text-center text-ink",
        "sheet outline-none",
        "transition-[opacity,scale] duration-200 ease-[cubic-bezier(.4,0,.2,1)]",
        busy && "scale-95 opacity-0",
      )}
      style={{ "--c": notice.color } as CSSProperties}
    >
      {/* Quieter than the two answers, and out of their way: the card keeps its height. */}
      {notice.later && (
        <button
          type="button"
          data-slot="later"
          className="absolute top-2.5 right-3 h-7 rounded-md px-2 text-label text-ink-2 hover:bg-hover hover:text-ink"
          onClick={() => void answer("later")}
        >
          {text("later")}
        </button>
      )}
      <div
        data-slot="medallion"
        className={cn(
          "mb-4 grid size-[144px] shrink-0 place-items-center rounded-full bg-(--c)",
          "supports-[color:color-mix(in_oklab,red,red)]:bg-[color-mix(in_oklab,var(--c)_13%,var(--panel))]",
          "shadow-[inset_0_0_0_0.5px_var(--line),0_0_0_7px_var(--panel),0_0_0_7.5px_var(--line)]",
        )}
      >
        {markup !== undefined ? (
          <div
            ref={drawing}
            data-slot="animation"
            className="anim size-[104px]"
            aria-hidden="true"
            dangerouslySetInnerHTML={{ __html: markup }}
          />
        ) : (
          <span
            data-slot="letter"
            className="font-serif-zh text-[44px] font-semibold text-cue"
            aria-hidden="true"
          >
            {firstLetter(notice.title)}
          </span>
        )}
      </div>
      {/* Texts of any length: a word wider than the card breaks anywhere, and the title and the
          subtitle stop at a few lines with an ellipsis (the whole text in the tooltip), so the
          card never outgrows its width or the screen and both buttons stay in view. */}
      <h1
        id={titleId}
        data-slot="title"
        title={notice.title}
        className="m-0 line-clamp-3 font-serif-zh text-[21px] leading-[1.3] font-semibold tracking-[1px] wrap-anywhere"
      >
        {notice.title}
      </h1>
      {notice.subtitle !== "" && (
        <p
          id={subtitleId}
          data-slot="subtitle"
          title={notice.subtitle}
          className="m-0 mt-1.5 line-clamp-4 leading-[1.5] text-pretty wrap-anywhere text-ink-2"
        >
          {notice.subtitle}
        </p>
      )}
      <div className="mt-[18px] grid w-full grid-cols-[1fr_1.6fr] gap-2">
        <button
          type="button"
          data-slot="skip"
          className={cn(buttonBase, "shadow-ring-panel hover:bg-hover")}
          onClick={() => void answer("skip")}
        >
          {text("skip")}
        </button>
        <button
          type="button"
          data-slot="done"
          className={cn(buttonBase, "bg-accent text-on-accent hover:brightness-105")}
          onClick={() => void answer("done")}
        >
          {text("done")}
        </button>
      </div>

    </div>
  );
}
