import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import type { PageBridge } from "../shared/bridge";

/** A stand-in for the shell's page bridge; every page module needs one before it loads. */
export function installBridge(platform = "linux"): PageBridge {
  const bridge: PageBridge = {
    call: vi.fn(() => Promise.resolve(null)),
    on: vi.fn(() => () => {}),
    once: vi.fn(() => () => {}),
    platform,
  };
  window.__calmora = bridge;
  return bridge;
}

installBridge();

afterEach(() => {
  cleanup();
  installBridge();
});
