import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { popupBridge } from "../../tests/popup";
import { codePoints } from "../lib/text";
import { applyState, initialState } from "../store";
import { NewReminderForm } from "./NewReminderForm";

afterEach(() => {
  act(() => applyState(initialState));
  vi.restoreAllMocks();
});

const tea = "\u{1F375}";

type Answer = (...args: unknown[]) => unknown;

function showForm(answer?: Answer, labels = { title: "标题", description: "描述", add: "添加" }) {
  const page = popupBridge(answer ? { "Calmora.AddCustomItem": answer } : {});
  const onClose = vi.fn();
  const view = render(<NewReminderForm onClose={onClose} />);
  const title = screen.getByLabelText<HTMLInputElement>(labels.title);
  const description = screen.getByLabelText<HTMLInputElement>(labels.description);
  const add = screen.getByRole<HTMLButtonElement>("button", { name: labels.add });
  const part = (slot: string) => view.container.querySelector<HTMLElement>(`[data-slot="${slot}"]`)!;
  const sent = () =>
    vi.mocked(page.bridge.call).mock.calls.filter(([method]) => method === "Calmora.AddCustomItem").map(([, item]) => item);
  return { ...view, page, onClose, title, description, add, part, sent };
}

/** Lets the call's promise and what follows it run. */
const settle = () => act(async () => {});

describe("NewReminderForm", () => {
  it("opens empty, with the title focused, the default colour and Add disabled", () => {
    const { title, description, add, part } = showForm();
    expect(document.activeElement).toBe(title);
    expect([title.id, description.id]).toEqual(["new-title", "new-subtitle"]);
    expect([title.placeholder, description.placeholder]).toEqual(["标题", "描述"]);
    expect([title.autocomplete, description.autocomplete]).toEqual(["off", "off"]);
    expect(add.disabled).toBe(true);
    const chosen = screen.getByRole("radio", { checked: true });
    expect(chosen.getAttribute("aria-label")).toBe("青竹");
    expect(part("preview").style.getPropertyValue("--c")).toBe("#3F9A7A");
    expect(part("preview").getAttribute("aria-hidden")).toBe("true");
  });

  it.each([
    // [what, title typed, Add enabled, badge letter, caption, caption dimmed]
    ["an empty title", "", false, "?", "标题", true],
    ["a title of spaces", "   ", false, "?", "标题", true],
    ["a title of line separators and tabs", "\u2028\t\u3000", false, "?", "标题", true],
    ["a title with spaces around it", "  Tea break  ", true, "T", "Tea break", false],
    ["a title that starts with an emoji", `${tea} Tea`, true, tea, `${tea} Tea`, false],
  ])("with %s, enables Add and draws the preview from the trimmed title", (_what, typed, enabled, letter, caption, dimmed) => {
    const { title, add, part } = showForm();
    fireEvent.change(title, { target: { value: typed } });
    expect(add.disabled).toBe(!enabled);
    expect(part("badge").textContent).toBe(letter);
    expect(part("badge").style.color).toBe("rgba(255, 255, 255, 0.92)");
    expect(part("caption").textContent).toBe(caption);
    expect(part("caption").classList.contains("text-ink-2")).toBe(dimmed);
    expect(part("caption").classList).toContain("truncate");
  });

  // [what, title, description, colour clicked, how it is sent, what is sent]
  it.each([
    ["trimmed texts and the default colour", "  Tea break \n", "  ", null, "add", ["Tea break", "", "#3F9A7A"]],
    ["the chosen colour", "Ink", "dark", "墨", "add", ["Ink", "dark", "#3A3F44"]],
    ["Enter in the title", "Tea", "", "朱", "enter-title", ["Tea", "", "#D9634C"]],
    ["Enter in the description", "Tea", " with milk ", null, "enter-description", ["Tea", "with milk", "#3F9A7A"]],
    ["a title with quotes, markup and a line separator", ` "<b>" ${tea}\u2028x `, "", null, "add", [`"<b>" ${tea}\u2028x`, "", "#3F9A7A"]],
  ])("sends %s in one call and closes once it is taken", async (_what, typed, described, colour, how, expected) => {
    const { title, description, add, onClose, sent } = showForm();
    fireEvent.change(title, { target: { value: typed } });
    fireEvent.change(description, { target: { value: described } });
    if (colour) fireEvent.click(screen.getByRole("radio", { name: colour }));
    if (how === "add") fireEvent.click(add);
    else fireEvent.keyDown(how === "enter-title" ? title : description, { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();
    await settle();
    const [sentTitle, subtitle, backgroundColor] = expected;
    expect(sent()).toEqual([{ title: sentTitle, subtitle, backgroundColor, fontColor: "rgba(255, 255, 255, 0.92)" }]);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ["an empty title", "", {}],
    ["a title of spaces", "  ", {}],
    ["an Enter that ends a composition", "Tea", { isComposing: true }],
    ["an Enter of an input method", "Tea", { keyCode: 229 }],
  ])("sends nothing on Enter with %s", async (_what, typed, init) => {
    const { title, sent, onClose } = showForm();
    fireEvent.change(title, { target: { value: typed } });
    fireEvent.keyDown(title, { key: "Enter", ...init });
    await settle();
    expect(sent()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("sends once however often Add and Enter are pressed while the call is out", async () => {
    let answer!: () => void;
    const { title, add, sent, onClose } = showForm(() => new Promise<void>((resolve) => (answer = resolve)));
    fireEvent.change(title, { target: { value: "Tea" } });
    fireEvent.click(add);
    fireEvent.keyDown(title, { key: "Enter" });
    fireEvent.click(add);
    await settle();
    expect(sent()).toHaveLength(1);
    await act(async () => answer());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each(["the title is too long", "the description is too long", "too many custom items", "no space left on device"])(
    "keeps everything typed and shows the refusal %j",
    async (message) => {
      const { title, description, add, onClose } = showForm(() => Promise.reject(new Error(message)));
      fireEvent.change(title, { target: { value: "Tea" } });
      fireEvent.change(description, { target: { value: "Green" } });
      fireEvent.click(screen.getByRole("radio", { name: "菫" }));
      fireEvent.click(add);
      await settle();
      expect(onClose).not.toHaveBeenCalled();
      expect(screen.getByRole("alert").textContent).toBe(message);
      expect([title.value, description.value]).toEqual(["Tea", "Green"]);
      expect(screen.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("菫");
      expect(add.disabled).toBe(false);

      // The next try clears the message while it is out, and a success closes the form.
      const page = popupBridge();
      fireEvent.keyDown(title, { key: "Enter" });
      expect(screen.queryByRole("alert")).toBeNull();
      await settle();
      expect(page.methods()).toEqual(["Calmora.AddCustomItem"]);
      expect(onClose).toHaveBeenCalledOnce();
    },
  );

  it("changes no view when the add is taken after the form was left", async () => {
    let reply!: () => void;
    const { title, add, onClose, unmount } = showForm(() => new Promise<void>((resolve) => (reply = resolve)));
    fireEvent.change(title, { target: { value: "Tea" } });
    fireEvent.click(add);
    unmount();
    await act(async () => reply());
    expect(onClose).not.toHaveBeenCalled();
  });

  describe("lengths, counted in code points as the native side counts them", () => {
    it.each([
      // [what, field, limit, text put in, what the field keeps]
      ["40 emoji in the title", "title", 40, tea.repeat(40), tea.repeat(40)],
      ["41 emoji in the title", "title", 40, tea.repeat(41), tea.repeat(40)],
      ["41 letters in the title", "title", 40, "x".repeat(41), "x".repeat(40)],
      ["121 Chinese characters in the description", "description", 120, "喝".repeat(121), "喝".repeat(120)],
      ["120 emoji in the description", "description", 120, tea.repeat(120), tea.repeat(120)],
    ] as const)("keeps %s to the limit", async (_what, which, limit, typed, kept) => {
      const form = showForm();
      const field = form[which];
      fireEvent.change(form.title, { target: { value: "T" } });
      fireEvent.change(field, { target: { value: typed } });
      expect(field.value).toBe(kept);
      expect(codePoints(field.value)).toBeLessThanOrEqual(limit);
      fireEvent.click(form.add);
      await settle();
      const [item] = form.sent() as { title: string; subtitle: string }[];
      expect(item?.[which === "title" ? "title" : "subtitle"]).toBe(kept);
    });

    it("cuts a paste at the limit where it went in and leaves the caret after it", () => {
      const { title } = showForm();
      fireEvent.change(title, { target: { value: "a".repeat(19) + "z".repeat(19) } });
      fireEvent.change(title, { target: { value: "a".repeat(19) + `${tea}${tea}${tea}` + "z".repeat(19) } });
      expect(title.value).toBe("a".repeat(19) + `${tea}${tea}` + "z".repeat(19));
      expect(title.selectionStart).toBe(19 + 4);
    });

    it("lets an input method compose past the limit and holds the result when it ends", () => {
      const { title } = showForm();
      fireEvent.change(title, { target: { value: "喝".repeat(38) } });
      fireEvent.compositionStart(title);
      fireEvent.change(title, { target: { value: "喝".repeat(38) + "hecha" } });
      expect(title.value).toBe("喝".repeat(38) + "hecha");
      fireEvent.change(title, { target: { value: "喝".repeat(38) + "喝茶了" } });
      fireEvent.compositionEnd(title);
      expect(title.value).toBe("喝".repeat(38) + "喝茶");
    });
  });

  it("offers the twelve colours as a radio group, arrows moving the choice", () => {
    const { part } = showForm();
    const group = screen.getByRole("radiogroup", { name: "颜色" });
    const swatches = screen.getAllByRole("radio");
    expect(swatches.map((swatch) => swatch.title)).toEqual([
      "朱", "杏", "芥子", "若竹", "青竹", "浅葱", "群青", "菫", "牡丹", "栗", "鼠", "墨",
    ]);
    expect(swatches[0]!.style.getPropertyValue("--c")).toBe("#D9634C");
    expect(group.contains(swatches[11]!)).toBe(true);
    expect(swatches.map((swatch) => swatch.tabIndex).filter((index) => index === 0)).toHaveLength(1);
    expect(swatches[4]!.classList).toContain("shadow-chosen");

    fireEvent.keyDown(swatches[4]!, { key: "ArrowDown" }); // a row down
    expect(screen.getByRole("radio", { checked: true }).title).toBe("鼠");
    expect(document.activeElement).toBe(swatches[10]);
    fireEvent.keyDown(swatches[10]!, { key: "ArrowRight" });
    fireEvent.keyDown(swatches[11]!, { key: "ArrowRight" }); // round to the first
    expect(screen.getByRole("radio", { checked: true }).title).toBe("朱");
    expect(part("preview").style.getPropertyValue("--c")).toBe("#D9634C");
  });

  it("speaks the page's language", () => {
    act(() => applyState({ ...initialState, language: "en" }));
    const { title, description, part } = showForm(undefined, { title: "Title", description: "Description", add: "Add" });
    expect(screen.getByRole("heading").textContent).toBe("New Reminder");
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    expect([title.placeholder, description.placeholder]).toEqual(["Title", "Description"]);
    expect(part("caption").textContent).toBe("Title");
    expect(screen.getByRole("radiogroup", { name: "Color" })).toBeTruthy();
  });
});
