import { describe, expect, it, vi } from "vitest";
import { installBridge } from "../tests/setup";
import { Calmora, call, event, events, on, once, runtime } from "./bridge";
import { eventNames, methods, serviceName } from "./contract";

const newItem = { title: "Tea", subtitle: "Brew a cup", backgroundColor: "#3F9A7A", fontColor: "#fff" };

describe("Calmora service wrapper", () => {
  const cases: [keyof typeof Calmora, string, unknown[]][] = [
    ["addCustomItem", "Calmora.AddCustomItem", [newItem]],
    ["deleteItem", "Calmora.DeleteItem", ["custom-0123456789abcdefghijklmnop"]],
    ["dismiss", "Calmora.Dismiss", ["done"]],
    ["quit", "Calmora.Quit", []],
    ["restoreItem", "Calmora.RestoreItem", ["custom-0123456789abcdefghijklmnop"]],
    ["setActiveHours", "Calmora.SetActiveHours", ["mon,fri", "09:00", "17:30"]],
    ["setIntervalMinutes", "Calmora.SetIntervalMinutes", [30]],
    ["setLanguage", "Calmora.SetLanguage", ["en"]],
    ["start", "Calmora.Start", []],
    ["state", "Calmora.State", []],
    ["stop", "Calmora.Stop", []],
    ["toggleItem", "Calmora.ToggleItem", ["blink"]],
  ];

  it("has exactly the twelve service methods", () => {
    expect(Object.keys(Calmora).sort()).toEqual(cases.map(([method]) => method).sort());
  });

  it.each(cases)("%s calls %s with exactly its arguments", async (method, fullName, args) => {
    const bridge = installBridge();
    const result = { from: fullName };
    vi.mocked(bridge.call).mockResolvedValueOnce(result);

    const wrapper = Calmora[method] as (...args: unknown[]) => Promise<unknown>;
    await expect(wrapper(...args)).resolves.toBe(result);

    expect(bridge.call).toHaveBeenCalledTimes(1);
    expect(vi.mocked(bridge.call).mock.calls[0]).toEqual([fullName, ...args]);
  });

  // A value of each kind of argument the contract names.
  const samples: Record<string, unknown> = { string: "blink", wholeNumber: 30, newItem };
  const wrapperName = (method: string) => method[0]!.toLowerCase() + method.slice(1);

  it("has a function for each method of the contract and no other", () => {
    expect(Object.keys(Calmora).sort()).toEqual(Object.keys(methods).map(wrapperName).sort());
  });

  it.each(Object.entries(methods))(
    "calls %s with the contract's arguments and no more",
    async (method, kinds) => {
      const bridge = installBridge();
      const wrapper = Calmora[wrapperName(method) as keyof typeof Calmora] as (
        ...args: unknown[]
      ) => Promise<unknown>;
      expect(wrapper).toHaveLength(kinds.length);

      for (const kind of kinds) expect(samples, kind).toHaveProperty(kind);
      const args = kinds.map((kind) => samples[kind]);
      await wrapper(...args, "one too many");
      expect(vi.mocked(bridge.call).mock.calls).toEqual([[`${serviceName}.${method}`, ...args]]);
    },
  );

  it("passes a native rejection on unchanged", async () => {
    const bridge = installBridge();
    const failure = Object.assign(new Error("interval out of range"), {
      method: "Calmora.SetIntervalMinutes",
    });
    vi.mocked(bridge.call).mockRejectedValueOnce(failure);
    await expect(Calmora.setIntervalMinutes(99)).rejects.toBe(failure);
  });
});

describe("without the page bridge", () => {
  const missing = /page runtime not found.*inside a Calmora window/;

  it.each([
    ["absent", undefined],
    ["null", null],
  ])("runtime() throws when the bridge is %s", (_what, value) => {
    (window as { __calmora?: unknown }).__calmora = value;
    expect(() => runtime()).toThrow(missing);
  });

  it("call returns a rejected promise instead of throwing", async () => {
    delete window.__calmora;
    let result: Promise<unknown> | undefined;
    expect(() => {
      result = call("Calmora.State");
    }).not.toThrow();
    await expect(result).rejects.toThrow(missing);
    await expect(Calmora.start()).rejects.toThrow(missing);
  });

  it("on and once throw at once", () => {
    delete window.__calmora;
    expect(() => on("state:changed", () => {})).toThrow(missing);
    expect(() => once("state:changed", () => {})).toThrow(missing);
    expect(() => events.stateChanged.on(() => {})).toThrow(missing);
  });

  it("call turns a synchronous throw of the bridge into a rejection", async () => {
    const bridge = installBridge();
    const broken = new Error("bridge broke");
    vi.mocked(bridge.call).mockImplementationOnce(() => {
      throw broken;
    });
    await expect(call("Calmora.Stop")).rejects.toBe(broken);
  });

  it("looks the bridge up on every use", async () => {
    const first = installBridge();
    await call("Calmora.Start");
    const second = installBridge();
    await call("Calmora.Stop");
    expect(first.call).toHaveBeenCalledWith("Calmora.Start");
    expect(second.call).toHaveBeenCalledWith("Calmora.Stop");
    expect(first.call).toHaveBeenCalledTimes(1);
  });
});

describe("events", () => {
  it("event(name) binds on and once to its name", () => {
    const bridge = installBridge();
    const removeOn = () => {};
    const removeOnce = () => {};
    vi.mocked(bridge.on).mockReturnValueOnce(removeOn);
    vi.mocked(bridge.once).mockReturnValueOnce(removeOnce);
    const listener = vi.fn();

    const descriptor = event("state:changed");
    expect(descriptor.name).toBe("state:changed");
    expect(descriptor.on(listener)).toBe(removeOn);
    expect(descriptor.once(listener)).toBe(removeOnce);
    expect(bridge.on).toHaveBeenCalledWith("state:changed", listener);
    expect(bridge.once).toHaveBeenCalledWith("state:changed", listener);
  });

  it("stateChanged is the one page event", () => {
    expect(Object.keys(events)).toEqual(["stateChanged"]);
    expect(events.stateChanged.name).toBe("state:changed");
    expect(events.stateChanged.name).toBe(eventNames.stateChanged);
  });

  it("on delivers payloads through the bridge's subscription", () => {
    const bridge = installBridge();
    const listener = vi.fn();
    on("state:changed", listener);
    const registered = vi.mocked(bridge.on).mock.calls[0]![1];
    registered({ running: true });
    expect(listener).toHaveBeenCalledWith({ running: true });
  });
});

describe("platform attribute", () => {
  it("is set from the bridge when the module loads", async () => {
    vi.resetModules();
    installBridge("darwin");
    await import("./bridge");
    expect(document.documentElement.dataset.platform).toBe("darwin");

    vi.resetModules();
    installBridge("linux");
    await import("./bridge");
    expect(document.documentElement.getAttribute("data-platform")).toBe("linux");
  });

  it("keeps the module from loading without a bridge", async () => {
    vi.resetModules();
    delete window.__calmora;
    await expect(import("./bridge")).rejects.toThrow(/page runtime not found/);
  });
});
