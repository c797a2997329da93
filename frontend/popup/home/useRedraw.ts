import { useEffect, useReducer } from "react";

/**
 * Draws the calling component again every `ms` milliseconds and as the document comes back into
 * view, so that what it computes from the clock stays current. While the document is hidden (the
 * panel is not on screen) no timer runs and nothing is drawn.
 */
export function useRedrawWhileVisible(ms: number): void {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | undefined;
    const start = () => {
      if (timer === undefined) timer = setInterval(redraw, ms);
    };
    const stop = () => {
      clearInterval(timer);
      timer = undefined;
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") {
        stop();
      } else {
        redraw();
        start();
      }
    };
    if (document.visibilityState !== "hidden") start();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [ms]);
}
