import type { ReactNode } from "react";
import { Button } from "./Button";

/** A square button showing only an icon; `label` is its accessible name and its tooltip. */
export function IconButton({
  label,
  onClick,
  icon,
}: {
  label: string;
  onClick: () => void;
  icon: ReactNode;
}) {
  return (
    <Button variant="icon" aria-label={label} title={label} onClick={onClick}>
      {icon}
    </Button>
  );
}
