import { pastTicks } from "./countdown";

const CENTRE = 60;
const RING = 50;

// The sixty ticks never move; only which of them have passed changes. Tick 0 is at twelve
// o'clock and they go round clockwise; every fifth is a longer, major one.
const ticks = Array.from({ length: 60 }, (_, i) => {
  const angle = (i / 60) * 2 * Math.PI - Math.PI / 2;
  const inner = i % 5 === 0 ? 53 : 55;
  const at = (radius: number) => ({
    x: +(CENTRE + radius * Math.cos(angle)).toFixed(3),
    y: +(CENTRE + radius * Math.sin(angle)).toFixed(3),
  });
  return { major: i % 5 === 0, from: at(inner), to: at(58.5) };
});

/**
 * The countdown ring: ticks that turn to the accent as the wait passes, a track, and over it an
 * arc from twelve o'clock with a knob at its end while the wait is under way. `progress` is 0 to 1.
 */
export function Dial({ progress }: { progress: number }) {
  const past = pastTicks(progress);
  const knob = progress * 2 * Math.PI - Math.PI / 2;
  return (
    <svg className="dial absolute inset-0 size-dial" viewBox="0 0 120 120" aria-hidden="true">
      {ticks.map(({ major, from, to }, i) => (
        <line
          key={i}
          className="tick"
          data-major={major || undefined}
          data-past={i < past || undefined}
          x1={from.x}
          y1={from.y}
          x2={to.x}
          y2={to.y}
        />
      ))}
      <circle className="track" cx={CENTRE} cy={CENTRE} r={RING} />
      {progress > 0 && (
        <circle
          className="arc"
          cx={CENTRE}
          cy={CENTRE}
          r={RING}
          pathLength={100}
          strokeDasharray={`${progress * 100} 100`}
          transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
        />
      )}
      {progress > 0 && progress < 1 && (
        <circle
          className="knob"
          cx={CENTRE + RING * Math.cos(knob)}
          cy={CENTRE + RING * Math.sin(knob)}
          r={3.4}
        />
      )}
    </svg>
  );
}
