import "../shared/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterOwnFaces } from "../shared/fonts";
import { readNotice } from "./address";
import { NotificationCard } from "./NotificationCard";

const notice = readNotice(window.location.search);
document.documentElement.lang = notice.language === "en" ? "en" : "zh-CN";

// The shell closes a window on an Escape it sees unhandled; a reminder must only ever be
// answered through its buttons, so the key is claimed here and nothing else happens.
window.addEventListener("keydown", (event) => {
  if (event.key === "Escape") event.preventDefault();
});

afterOwnFaces(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <NotificationCard notice={notice} />
    </StrictMode>,
  ),
);
