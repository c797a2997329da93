import { useEffect, useLayoutEffect, useRef, type CSSProperties } from "react";
import { animations, freezeAnimation, playAnimation } from "../../shared/animations";
import { Calmora } from "../../shared/bridge";
import { cn } from "../../shared/cn";
import { reducedMotion, useReducedMotion } from "../../shared/motion";
import { lookupText } from "../../shared/texts";
import type { Locale, NotifyItem } from "../../shared/types";
import { EnabledDot } from "../ui/EnabledDot";
import { X } from "../ui/icons";
import { LetterBadge } from "../ui/LetterBadge";
import { tileStyle } from "../ui/tileStyle";

// A refused call changes nothing here: the native side broadcasts its unchanged state after it.
const ignore = () => {};

const glyphClass =
  "grid size-glyph shrink-0 place-items-center text-ink transition-opacity duration-200";

/** The drawing of a built-in item; custom items (and unknown keys) have none. */
function drawingOf(item: NotifyItem): string | undefined {
  if (item.isCustom || !Object.hasOwn(animations, item.key)) return undefined;
  return animations[item.key];
}

/**
 * One reminder item as a switch: a click asks the native side to turn it on or off, and the tile
 * shows whatever the next broadcast says. Built-in items show their drawing, frozen at rest and
 * playing only while the pointer is over the tile; custom items show a letter and a delete
 * button beside the switch (so deleting never toggles), which calls `onDelete` with the title.
 */
export function ItemTile({
  item,
  language,
  onDelete,
}: {
  item: NotifyItem;
  language: Locale;
  onDelete: (title: string) => void;
}) {
  const tile = useRef<HTMLDivElement>(null);
  const glyph = useRef<HTMLSpanElement>(null);
  const drawing = drawingOf(item);
  const title = item.title?.[language] ?? "";
  const { key, enabled } = item;
  const reduced = useReducedMotion();

  // At rest before the tile is first painted, again for another item, and as soon as the desktop
  // asks for less motion (a drawing under the pointer stops at its resting frame).
  useLayoutEffect(() => {
    if (drawing !== undefined && glyph.current) freezeAnimation(glyph.current, key);
  }, [key, drawing, reduced]);

  // WebKit sets every drawing's own clock running again when the page comes back into view, and
  // a panel hidden under the pointer never sees the pointer leave. So at every change of
  // visibility the drawing rests again, unless the pointer is over its tile as the panel shows.
  useEffect(() => {
    if (drawing === undefined) return;
    const onVisibility = () => {
      const element = glyph.current;
      if (!element) return;
      const hovered =
        document.visibilityState === "visible" && tile.current?.matches(":hover") && !reducedMotion();
      if (hovered) playAnimation(element);
      else freezeAnimation(element, key);
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [key, drawing]);

  return (
    <div
      ref={tile}
      data-slot="tile"
      data-key={key}
      className="group/tile relative min-w-0"
      onPointerEnter={() => glyph.current && !reducedMotion() && playAnimation(glyph.current)}
      onPointerLeave={() => glyph.current && freezeAnimation(glyph.current, key)}
    >
      <button
        type="button"
        role="switch"
        aria-checked={enabled}
        title={title}
        className={cn(tileStyle(enabled), "size-full gap-0.5")}
        style={{ "--c": item.backgroundColor } as CSSProperties}
        onClick={() => void Calmora.toggleItem(key).catch(ignore)}
      >
        {drawing !== undefined ? (
          <span
            ref={glyph}
            data-slot="glyph"
            aria-hidden="true"
            className={cn(glyphClass, "anim", !enabled && "opacity-[0.26]")}
            dangerouslySetInnerHTML={{ __html: drawing }}
          />
        ) : (
          <span
            data-slot="glyph"
            aria-hidden="true"
            className={cn(glyphClass, !enabled && "opacity-[0.26]")}
          >
            <LetterBadge label={title} color={item.fontColor} />
          </span>
        )}
        <span
          data-slot="name"
          className={cn(
            "line-clamp-2 max-w-full shrink-0 px-1 text-center text-caption wrap-break-word",
            !enabled && "text-ink-2",
          )}
        >
          {title}
        </span>
        <EnabledDot enabled={enabled} />
      </button>
      {item.isCustom && (
        <button
          type="button"
          data-slot="delete"
          aria-label={`${lookupText("delete", language)} ${title}`}
          title={lookupText("delete", language)}
          className={cn(
            "absolute top-1 left-1 grid size-4.5 place-items-center rounded-full bg-card-solid text-ink-2 shadow-lift",
            "opacity-0 transition group-hover/tile:opacity-100 hover:text-ink focus-visible:opacity-100",
          )}
          onClick={() => onDelete(title)}
        >
          <X size={10} strokeWidth={2.6} />
        </button>
      )}
    </div>
  );
}
