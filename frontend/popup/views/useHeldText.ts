import { useLayoutEffect, useRef, useState, type ChangeEvent } from "react";
import { holdEdit } from "../lib/text";

/**
 * The text of a field held to `limit` code points. An edit that would go past it keeps only what
 * fits of what it inserted, and the caret stays right after that. While an input method composes
 * (pinyin, say) the field takes the composition as it is, because cutting it would break the
 * composition; when the composition ends, the same hold applies to what it inserted.
 */
export function useHeldText(limit: number) {
  const [value, setValue] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const composing = useRef<string | null>(null); // the text before the composition began
  const caret = useRef<number | null>(null);

  useLayoutEffect(() => {
    if (caret.current === null || !field.current) return;
    field.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });

  const hold = (previous: string, next: string) => {
    const held = holdEdit(previous, next, limit);
    caret.current = held.caret;
    setValue(held.value);
  };

  return {
    value,
    props: {
      ref: field,
      value,
      onChange: (event: ChangeEvent<HTMLInputElement>) => {
        const next = event.currentTarget.value;
        if (composing.current !== null) setValue(next);
        else hold(value, next);
      },
      onCompositionStart: () => {
        composing.current = value;
      },
      onCompositionEnd: (event: { currentTarget: HTMLInputElement }) => {
        const before = composing.current ?? "";
        composing.current = null;
        hold(before, event.currentTarget.value);
      },
    },
  };
}
