import "../shared/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { followKeyboardUse, keepTabInside } from "../shared/focus";
import { afterOwnFaces } from "../shared/fonts";
import { readNotice } from "./address";
import { NotificationCard } from "./NotificationCard";

const notice = readNotice(window.location.search);
document.documentElement.lang = notice.language === "en" ? "en" : "zh-CN";

// The shell closes a window on an Escape it sees unhandled; a reminder must be answered, so the
// key is claimed from the start (the card, once drawn, takes it as Skip) and never closes it.
window.addEventListener("keydown", (event) => {
  if (event.key === "Escape") event.preventDefault();
});

const root = document.getElementById("root")!;
followKeyboardUse();
keepTabInside(() => root);

afterOwnFaces(() =>
  createRoot(root).render(
    <StrictMode>
      <div className="room-notification w-fit">
        <NotificationCard notice={notice} />
      </div>
    </StrictMode>,
  ),
);
