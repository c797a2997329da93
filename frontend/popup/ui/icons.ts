// The popup's seven icons, each imported from its own module so that no other icon reaches the
// bundle (the build refuses any other one: see onlyListedIcons in vite.config.ts).
export { default as ChartNoAxesColumn } from "lucide-react/icons/chart-no-axes-column";
export { default as ChevronLeft } from "lucide-react/icons/chevron-left";
export { default as Pause } from "lucide-react/icons/pause";
export { default as Play } from "lucide-react/icons/play";
export { default as Plus } from "lucide-react/icons/plus";
export { default as Settings2 } from "lucide-react/icons/settings-2";
export { default as X } from "lucide-react/icons/x";
