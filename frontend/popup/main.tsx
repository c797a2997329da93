import "../shared/index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { followKeyboardUse } from "../shared/focus";
import { afterOwnFaces } from "../shared/fonts";
import { App } from "./App";
import { followArrow } from "./Panel";
import { followLanguage } from "./store";

// Before the first render: the shell may place the panel while the page still loads.
followArrow();
followLanguage();
followKeyboardUse();

afterOwnFaces(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
