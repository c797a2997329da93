// The looping line drawings of the built-in reminder items. Each drawing is one SVG file named after
// its item key and is included here as text when the pages are built. A drawing scopes every style
// rule under its own root class and names its keyframes and ids after its key, so any number of
// drawings can share one page without touching each other.

const files = import.meta.glob<string>("./animations/*.svg", {
  query: "?raw",
  import: "default",
  eager: true,
});

function keyOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1, -".svg".length);
}

// Built without a prototype so that a key such as "constructor" finds nothing, like any other key
// that has no drawing.
export const animations: Record<string, string> = Object.assign(
  Object.create(null) as Record<string, string>,
  Object.fromEntries(Object.entries(files).map(([path, markup]) => [keyOf(path), markup])),
);

// Where a frozen drawing rests, in seconds from the start of its cycle. Every other key rests at 0,
// the start of its cycle; the glass of water would be empty there, so it rests where it is full.
export const restingMoments: Record<string, number> = { hydration: 2 };

function restingMoment(key: string): number {
  return Object.hasOwn(restingMoments, key) ? (restingMoments[key] ?? 0) : 0;
}

type Animatable = { getAnimations?: (options?: GetAnimationsOptions) => Animation[] };

// The CSS animations of a drawing. Engines that cannot list an SVG element's animations are asked
// through the element that holds the drawing, keeping only those whose target is inside it.
function cssAnimations(element: Element, svg: SVGSVGElement): Animation[] {
  const own: Animatable = svg;
  if (typeof own.getAnimations === "function") return own.getAnimations({ subtree: true });
  const holder: Animatable = element;
  if (typeof holder.getAnimations !== "function") return [];
  return holder.getAnimations({ subtree: true }).filter((animation) => {
    const target = (animation.effect as { target?: Element | null } | null)?.target;
    return target != null && svg.contains(target);
  });
}

// SVG clock controls are missing in engines without SVG animation support (and in test DOMs).
type SvgClock = Partial<
  Pick<SVGSVGElement, "pauseAnimations" | "unpauseAnimations" | "setCurrentTime" | "getCurrentTime">
>;

// The moment each frozen drawing was stopped at, until it plays again. WebKit draws a clock that
// was paused and set before its document finished loading at the moment it was set to, but keeps
// counting from 0 and would resume from there: playAnimation puts such a clock back.
const frozenMoments = new WeakMap<SVGSVGElement, number>();

/** Stops the drawing inside `element` at the resting moment of `key`. */
export function freezeAnimation(element: Element, key: string): void {
  const svg = element.querySelector("svg");
  if (!svg) return;
  const t = restingMoment(key);
  const clock: SvgClock = svg;
  clock.pauseAnimations?.();
  clock.setCurrentTime?.(t);
  frozenMoments.set(svg, t);
  for (const animation of cssAnimations(element, svg)) {
    animation.pause();
    animation.currentTime = t * 1000;
  }
}

/** Lets the drawing inside `element` run on from where it stands. */
export function playAnimation(element: Element): void {
  const svg = element.querySelector("svg");
  if (!svg) return;
  const clock: SvgClock = svg;
  clock.unpauseAnimations?.();
  const frozenAt = frozenMoments.get(svg);
  frozenMoments.delete(svg);
  const now = clock.getCurrentTime?.();
  if (frozenAt !== undefined && now !== undefined && Math.abs(now - frozenAt) > 0.05) {
    clock.setCurrentTime?.(frozenAt);
  }
  for (const animation of cssAnimations(element, svg)) animation.play();
}
