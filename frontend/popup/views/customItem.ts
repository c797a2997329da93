import { limits } from "../../shared/contract";
import type { NewItem } from "../../shared/types";
import { trimSpace } from "../lib/text";

/** The twelve colours a custom item can take, in the order the form shows them. */
export const palette = [
  { name: "朱", color: "#D9634C" },
  { name: "杏", color: "#E8913A" },
  { name: "芥子", color: "#E0B23A" },
  { name: "若竹", color: "#7FB069" },
  { name: "青竹", color: "#3F9A7A" },
  { name: "浅葱", color: "#3A93B5" },
  { name: "群青", color: "#4C6AD6" },
  { name: "菫", color: "#7B5CC7" },
  { name: "牡丹", color: "#C2559A" },
  { name: "栗", color: "#9C6B48" },
  { name: "鼠", color: "#6F7C85" },
  { name: "墨", color: "#3A3F44" },
] as const;

/** The colour a new item has until the user picks another: 青竹. */
export const DEFAULT_COLOUR_INDEX = 4;

/** The letter colour of every custom item, whatever its colour: white at 92 %. */
export const customFontColor = "rgba(255, 255, 255, 0.92)";

// The most a custom item's title and description may hold, in code points, as the native side
// counts them.
export const TITLE_LIMIT = limits.customItem.maxTitleCodePoints;
export const DESCRIPTION_LIMIT = limits.customItem.maxSubtitleCodePoints;

/** The item the form sends: both texts trimmed, the chosen colour, the custom letter colour. */
export function newItem(title: string, description: string, colourIndex: number): NewItem {
  return {
    title: trimSpace(title),
    subtitle: trimSpace(description),
    backgroundColor: (palette[colourIndex] ?? palette[DEFAULT_COLOUR_INDEX]).color,
    fontColor: customFontColor,
  };
}
