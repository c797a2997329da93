import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { IconButton } from "./IconButton";
import { ChevronLeft } from "./icons";

/** The header button that returns to the home view. */
export function BackButton({ onClick }: { onClick: () => void }) {
  useSignals();
  return <IconButton label={text("back")} onClick={onClick} icon={<ChevronLeft size={17} />} />;
}
