import { firstCharacter } from "../lib/characters";

/**
 * A circle in the tone of the surrounding tile showing the first character of `label` (a whole
 * emoji, flag or accented letter, never half of one) in the Chinese display face.
 */
export function LetterBadge({
  label,
  color,
  size = 30,
  fontSize = size / 2,
}: {
  label: string;
  color: string;
  size?: number;
  fontSize?: number;
}) {
  return (
    <span
      data-slot="badge"
      className="grid shrink-0 place-items-center rounded-full bg-tone font-serif-zh leading-none font-semibold"
      style={{ width: size, height: size, fontSize, color }}
    >
      {firstCharacter(label)}
    </span>
  );
}
