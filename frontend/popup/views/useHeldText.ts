import type { Signal } from "@preact/signals-react";
import { useLayoutEffect, useRef, type ChangeEvent } from "react";
import { holdEdit } from "../lib/text";

/**
 * A field's text, kept in `text`, held to `limit` code points. An edit that would go past it
 * keeps only what fits of what it inserted, and the caret stays right after that. While an input
 * method composes (pinyin, say) the field takes the composition as it is, because cutting it would
 * break the composition; when the composition ends, the same hold applies to what it inserted.
 * The component that uses it must read signals (useSignals).
 */
export function useHeldText(text: Signal<string>, limit: number) {
  const field = useRef<HTMLInputElement>(null);
  const composing = useRef<string | null>(null); // the text before the composition began
  const caret = useRef<number | null>(null);
  const value = text.value;

  useLayoutEffect(() => {
    if (caret.current === null || !field.current) return;
    field.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });

  const hold = (previous: string, next: string) => {
    const held = holdEdit(previous, next, limit);
    caret.current = held.caret;
    text.value = held.value;
  };

  return {
    value,
    props: {
      ref: field,
      value,
      onChange: (event: ChangeEvent<HTMLInputElement>) => {
        const next = event.currentTarget.value;
        if (composing.current !== null) text.value = next;
        else hold(text.peek(), next);
      },
      onCompositionStart: () => {
        composing.current = text.peek();
      },
      onCompositionEnd: (event: { currentTarget: HTMLInputElement }) => {
        const before = composing.current ?? "";
        composing.current = null;
        hold(before, event.currentTarget.value);
      },
    },
  };
}
