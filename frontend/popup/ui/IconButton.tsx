import type { ReactNode } from "react";
import { Button } from "./Button";

/** A square button showing only an icon; `label` is its accessible name and its tooltip. */
export function IconButton({
  label,
  onClick,
  icon,
  opens,
}: {
  label: string;
  onClick: () => void;
  icon: ReactNode;
  /** The view it opens, which gives the focus back to it as it closes. */
  opens?: string;
}) {
  return (
    <Button variant="icon" aria-label={label} title={label} data-opens={opens} onClick={onClick}>
      {icon}
    </Button>
  );
}
