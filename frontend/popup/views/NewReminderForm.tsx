import { useSignals } from "@preact/signals-react/runtime";
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { Calmora } from "../../shared/bridge";
import { cn } from "../../shared/cn";
import { trimSpace } from "../lib/text";
import { text } from "../store";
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
import { useHeldText } from "./useHeldText";

/** The message of a refused call, as the native side wrote it. */
function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const fieldStyle =
  "block h-10 w-full bg-transparent px-3.5 outline-none placeholder:text-ink-2";

/**
 * The form for a custom reminder: a preview of its tile, a title, a description and a colour.
 * Add (or Enter in either field) sends it once; the form closes when the native side has taken
 * it, and stays as it is, with the native side's reason under the fields, when it has not.
 */
export function NewReminderForm({ onClose }: { onClose: () => void }) {
  useSignals();
  const title = useHeldText(TITLE_LIMIT);
  const description = useHeldText(DESCRIPTION_LIMIT);
  const [colourIndex, setColourIndex] = useState(DEFAULT_COLOUR_INDEX);
  const [error, setError] = useState<string | null>(null);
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
      if (open.current) onClose();
    } catch (failure) {
      if (open.current) setError(messageOf(failure));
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
      <div className="flex flex-col gap-3.5 px-3.5 pt-0.5 pb-4">
        <div className="flex justify-center pt-2 pb-0.5">
          <Preview title={trimmed} colour={colour} />
        </div>
        <div
          className={cn(
            cardStyle,
            "overflow-hidden transition-shadow duration-200 focus-within:shadow-card-focus",
          )}
        >
          <label htmlFor="new-title" className="sr-only">
            {text("titlePlaceholder")}
          </label>
          <input
            id="new-title"
            type="text"
            autoFocus
            autoComplete="off"
            placeholder={text("titlePlaceholder")}
            className={fieldStyle}
            onKeyDown={onKeyDown}
            {...title.props}
          />
          <label htmlFor="new-subtitle" className="sr-only">
            {text("descriptionPlaceholder")}
          </label>
          <input
            id="new-subtitle"
            type="text"
            autoComplete="off"
            placeholder={text("descriptionPlaceholder")}
            className={cn(fieldStyle, "border-t-[0.5px] border-line")}
            onKeyDown={onKeyDown}
            {...description.props}
          />
        </div>
        {error !== null && (
          <p role="alert" data-slot="error" className="-mt-1.5 px-3.5 text-xs text-danger">
            {error}
          </p>
        )}
        <Palette chosen={colourIndex} onChoose={setColourIndex} label={text("color")} />
      </div>
    </>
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
