import { useSignals } from "@preact/signals-react/runtime";
import { useEffect, useId, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { Calmora } from "../../shared/bridge";
import type { TextKey } from "../../shared/texts";
import { cn } from "../../shared/cn";
import { codePoints, trimSpace } from "../lib/text";
import { language, text } from "../store";
import { Button } from "../ui/Button";
import { cardStyle } from "../ui/card";
import { EnabledDot } from "../ui/EnabledDot";
import { LetterBadge } from "../ui/LetterBadge";
import { tileStyle } from "../ui/tileStyle";
import { variants } from "../ui/variants";
import { ViewHeader } from "../ui/ViewHeader";
import {
  customFontColor,
  DEFAULT_COLOUR_INDEX,
  DESCRIPTION_LIMIT,
  newItem,
  palette,
  TITLE_LIMIT,
} from "./customItem";
import { clearDraft, draftColour, draftDescription, draftTitle, draftTouched } from "./draft";
import { refusalKey, refusalText } from "./refusals";
import { useHeldText } from "./useHeldText";

/** From how many code points on a field says how many more fit: the last 10 of the title's. */
export const TITLE_COUNTER_FROM = TITLE_LIMIT - 10;
/** The same for the description: its last 20. */
export const DESCRIPTION_COUNTER_FROM = DESCRIPTION_LIMIT - 20;

const fieldStyle =
  "block h-10 w-full bg-transparent px-3.5 outline-none placeholder:text-ink-2";

/**
 * The form for a custom reminder: a preview of its tile, a title, a description and a colour.
 * What is typed is the draft (./draft), which stays when the form closes (the panel hid, Escape,
 * Cancel) and is emptied only by a reminder that was added or by Clear. Add (or Enter in either
 * field) sends it once; the form closes when the native side has taken it. When it has not, the
 * form stays as it is and says why only where the refusal is one of Calmora's own limits.
 */
export function NewReminderForm({ onClose }: { onClose: () => void }) {
  useSignals();
  const title = useHeldText(draftTitle, TITLE_LIMIT);
  const description = useHeldText(draftDescription, DESCRIPTION_LIMIT);
  const colourIndex = draftColour.value;
  const [error, setError] = useState<TextKey | null>(null);
  const sending = useRef(false);
  // A reply that comes after the form was left (the panel hid, say) must not change the view.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const trimmed = trimSpace(title.value);

  async function submit() {
    if (trimmed === "" || sending.current) return;
    sending.current = true;
    setError(null);
    try {
      await Calmora.addCustomItem(newItem(title.value, description.value, colourIndex));
      clearDraft();
      if (open.current) onClose();
    } catch (failure) {
      if (open.current) setError(refusalKey(failure));
    } finally {
      sending.current = false;
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    // An Enter that confirms an input method's composition is the input method's.
    if (event.key !== "Enter" || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    void submit();
  }

  const colour = (palette[colourIndex] ?? palette[DEFAULT_COLOUR_INDEX]).color;

  return (
    <>
      <ViewHeader
        title={text("newReminder")}
        left={
          <Button variant="text" onClick={onClose}>
            {text("cancel")}
          </Button>
        }
        right={
          <Button variant="accentText" disabled={trimmed === ""} onClick={() => void submit()}>
            {text("add")}
          </Button>
        }
      />
      <div className="flex flex-col gap-3.5 px-gutter pt-0.5 pb-4">
        <div className="flex justify-center pt-2 pb-0.5">
          <Preview title={trimmed} colour={colour} />
        </div>
        <div
          className={cn(
            cardStyle,
            "overflow-hidden transition-shadow duration-200 focus-within:shadow-card-focus",
          )}
        >
          <Field
            id="new-title"
            label={text("titlePlaceholder")}
            held={title}
            limit={TITLE_LIMIT}
            counterFrom={TITLE_COUNTER_FROM}
            onKeyDown={onKeyDown}
            autoFocus
          />
          <Field
            id="new-subtitle"
            label={text("descriptionPlaceholder")}
            held={description}
            limit={DESCRIPTION_LIMIT}
            counterFrom={DESCRIPTION_COUNTER_FROM}
            onKeyDown={onKeyDown}
            className="border-t-[0.5px] border-line"
          />
        </div>
        <div className="-mt-1.5 flex min-h-6 items-start justify-between gap-3">
          {error !== null ? (
            <p role="alert" data-slot="error" className="pt-0.5 text-xs text-danger">
              {refusalText(error, language.value)}
            </p>
          ) : (
            <span />
          )}
          {draftTouched() && (
            <Button
              variant="text"
              data-slot="clear"
              className="shrink-0 py-0.5 text-label"
              onClick={() => {
                clearDraft();
                setError(null);
                document.getElementById("new-title")?.focus();
              }}
            >
              {text("clearDraft")}
            </Button>
          )}
        </div>
        <Palette
          chosen={colourIndex}
          onChoose={(index) => (draftColour.value = index)}
          label={text("color")}
        />
      </div>
    </>
  );
}

/**
 * One text field of the form, named by its placeholder. Near its limit it says, quietly at its
 * end, how many more code points fit, and tells a screen reader the same with the field.
 */
function Field({
  id,
  label,
  held,
  limit,
  counterFrom,
  onKeyDown,
  autoFocus,
  className,
}: {
  id: string;
  label: string;
  held: ReturnType<typeof useHeldText>;
  limit: number;
  counterFrom: number;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  autoFocus?: boolean;
  className?: string;
}) {
  useSignals();
  const roomId = useId();
  const used = codePoints(held.value);
  const left = Math.max(0, limit - used);
  const counting = used >= counterFrom;
  return (
    <div className={cn("relative", className)}>
      <label htmlFor={id} className="sr-only">
        {label}
      </label>
      <input
        id={id}
        type="text"
        autoFocus={autoFocus}
        autoComplete="off"
        placeholder={label}
        aria-describedby={counting ? roomId : undefined}
        className={cn(fieldStyle, counting && "pr-10")}
        onKeyDown={onKeyDown}
        {...held.props}
      />
      {counting && (
        <>
          <span
            data-slot="counter"
            aria-hidden="true"
            className="pointer-events-none absolute inset-y-0 right-3.5 grid place-items-center text-caption text-ink-2 tabular-nums"
          >
            {left}
          </span>
          <span id={roomId} className="sr-only">
            {text("roomLeft").replace("{n}", String(left))}
          </span>
        </>
      )}
    </div>
  );
}

/** The new item's tile as the grid will show it, larger; only to look at. */
function Preview({ title, colour }: { title: string; colour: string }) {
  useSignals();
  return (
    <div
      data-slot="preview"
      aria-hidden="true"
      className={cn(tileStyle(true), "pointer-events-none size-preview gap-1.5")}
      style={{ "--c": colour } as CSSProperties}
    >
      <LetterBadge label={title || "?"} color={customFontColor} size={40} fontSize={20} />
      <span
        data-slot="caption"
        className={cn("block max-w-full truncate px-1 text-xs", title === "" && "text-ink-2")}
      >
        {title || text("titlePlaceholder")}
      </span>
      <EnabledDot enabled />
    </div>
  );
}

const swatch = variants({
  base: "tone size-swatch rounded-full bg-tone transition-[scale,box-shadow] duration-200 hover:scale-110",
  variants: { chosen: { true: "shadow-chosen", false: "" } },
  defaults: { chosen: "false" },
});

// Arrow keys move the choice as in any radio group: along the row, and a row up or down.
const moves: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -6, ArrowDown: 6 };

/** The twelve colours as a radio group, six to a row. */
function Palette({
  chosen,
  onChoose,
  label,
}: {
  chosen: number;
  onChoose: (index: number) => void;
  label: string;
}) {
  const group = useRef<HTMLDivElement>(null);

  function onKeyDown(event: KeyboardEvent<HTMLButtonElement>, index: number) {
    const move = moves[event.key];
    if (move === undefined) return;
    event.preventDefault();
    const target = (index + move + palette.length) % palette.length;
    group.current?.querySelectorAll<HTMLButtonElement>("[role=radio]")[target]?.focus();
    onChoose(target);
  }

  return (
    <div
      ref={group}
      role="radiogroup"
      aria-label={label}
      className="grid grid-cols-6 justify-items-center gap-x-2 gap-y-3 px-2"
    >
      {palette.map(({ name, color }, index) => (
        <button
          key={name}
          type="button"
          role="radio"
          aria-checked={index === chosen}
          aria-label={name}
          title={name}
          tabIndex={index === chosen ? 0 : -1}
          className={swatch({ chosen: index === chosen })}
          style={{ "--c": color } as CSSProperties}
          onClick={() => onChoose(index)}
          onKeyDown={(event) => onKeyDown(event, index)}
        />
      ))}
    </div>
  );
}
