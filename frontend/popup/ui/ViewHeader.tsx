import type { ReactNode } from "react";

/**
 * The top row of a view: `left` at the start, the view's title as its heading in the middle,
 * `right` at the end. The side columns are equal, so the title stays centred.
 */
export function ViewHeader({
  title,
  left,
  right,
}: {
  title: string;
  left?: ReactNode;
  right?: ReactNode;
}) {
  return (
    <header className="grid h-header shrink-0 grid-cols-[1fr_auto_1fr] items-center px-gutter-header">
      <div className="flex justify-self-start">{left}</div>
      <h1 className="font-serif-zh text-sm font-semibold">{title}</h1>
      <div className="flex justify-self-end">{right}</div>
    </header>
  );
}
