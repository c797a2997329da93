import type { ComponentProps } from "react";
import { variants } from "./variants";

const looks = {
  /** The square button of the view headers. */
  icon: "grid size-icon-button shrink-0 place-items-center rounded-icon-button text-ink-2 hover:bg-hover hover:text-ink",
  /** A text button in a view header; its label lines up with the views' gutter. */
  text: "rounded-text-button px-1.5 py-1.5 text-ink-2 hover:bg-hover hover:text-ink",
  /** The text button that confirms a view; greyed out while it cannot. */
  accentText:
    "rounded-text-button px-1.5 py-1.5 font-semibold text-accent hover:bg-hover disabled:bg-transparent disabled:text-ink-2 disabled:opacity-50",
  /** The round button in its quiet look: ink with a hairline ring. */
  round:
    "grid size-round-button shrink-0 place-items-center rounded-full text-ink shadow-ring-panel hover:bg-hover active:scale-95",
  /** A full-width button in the card look that does something drastic, such as quitting. */
  danger:
    "h-10 w-full rounded-tile bg-card font-medium text-danger shadow-card hover:bg-danger-wash",
  /** The round button filled with the accent. */
  accentRound:
    "grid size-round-button shrink-0 place-items-center rounded-full bg-accent text-on-accent hover:brightness-105 active:scale-95",
};

export type ButtonVariant = keyof typeof looks;

/** The class list of a popup button of the given look, with `extra` classes winning conflicts. */
export const buttonStyle = variants({
  base: "transition select-none disabled:pointer-events-none",
  variants: { variant: looks },
  defaults: { variant: "icon" },
});

/** A popup button (type "button" unless told otherwise) in one of the looks above. */
export function Button({
  variant,
  className,
  type = "button",
  ...props
}: ComponentProps<"button"> & { variant: ButtonVariant }) {
  return <button type={type} className={buttonStyle({ variant }, className)} {...props} />;
}
