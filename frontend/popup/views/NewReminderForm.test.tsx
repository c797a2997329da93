import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { popupBridge } from "../../tests/popup";
import { codePoints } from "../lib/text";
import { applyState, initialState } from "../store";
import { clearDraft } from "./draft";
import { NewReminderForm } from "./NewReminderForm";

afterEach(() => {
  act(() => applyState(initialState));
  act(() => clearDraft());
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

  // [what the native side said, what the form shows in Chinese, in English (null: nothing)]
  const refusals: [string, string | null, string | null][] = [
    ["too many custom items", "自定义提醒最多 100 个", "At most 100 custom reminders"],
    ["the title is too long", "标题太长", "The title is too long"],
    ["the description is too long", "描述太长", "The description is too long"],
    ["/home/ana/.local/share/calmora/settings.json: No space left on device", null, null],
    ["open /home/ana/.local/share/calmora/settings.json.tmp: Permission denied", null, null],
    ["an item needs a title", null, null],
    ["a colour is too long", null, null],
    ["text is not valid UTF-8", null, null],
    ["invalid argument 1: member \"title\": expected a string, got a number", null, null],
    ["Too many custom items", null, null], // only the native side's exact words
    ["constructor", null, null],
  ];

  it.each(refusals.flatMap(([message, zh, en]) => [
    ["zh", message, zh] as const,
    ["en", message, en] as const,
  ]))("in %s, keeps everything typed after the refusal %j and shows only %j", async (lang, message, shown) => {
    if (lang === "en") act(() => applyState({ ...initialState, language: "en" }));
    const labels = lang === "en" ? { title: "Title", description: "Description", add: "Add" } : undefined;
    const { title, description, add, onClose, container } = showForm(() => Promise.reject(new Error(message)), labels);
    fireEvent.change(title, { target: { value: "Tea" } });
    fireEvent.change(description, { target: { value: "Green" } });
    fireEvent.click(screen.getByRole("radio", { name: "菫" }));
    fireEvent.click(add);
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(shown);
    expect(container.textContent).not.toContain(message);
    expect(container.innerHTML).not.toContain("/home/");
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
  });

  it("shows nothing for a refusal that is not an error", async () => {
    const { title, add, container } = showForm(() => Promise.reject("the title is too long"));
    fireEvent.change(title, { target: { value: "Tea" } });
    fireEvent.click(add);
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(container.textContent).not.toContain("too long");
  });

  describe("the draft", () => {
    function typeDraft(form: ReturnType<typeof showForm>) {
      fireEvent.change(form.title, { target: { value: "Tea" } });
      fireEvent.change(form.description, { target: { value: "Green, no sugar" } });
      fireEvent.click(screen.getByRole("radio", { name: "墨" }));
    }
    const shownDraft = (form: ReturnType<typeof showForm>) => [
      form.title.value,
      form.description.value,
      screen.getByRole("radio", { checked: true }).getAttribute("aria-label"),
    ];

    it("outlasts the form: it is all there when the form opens again", () => {
      const first = showForm();
      typeDraft(first);
      first.unmount();
      const again = showForm();
      expect(shownDraft(again)).toEqual(["Tea", "Green, no sugar", "墨"]);
      expect(again.add.disabled).toBe(false);
    });

    it("is emptied by a reminder that was added", async () => {
      const first = showForm();
      typeDraft(first);
      fireEvent.click(first.add);
      await settle();
      expect(first.onClose).toHaveBeenCalledOnce();
      first.unmount();
      expect(shownDraft(showForm())).toEqual(["", "", "青竹"]);
    });

    it("is emptied by Clear, which shows only while there is something to clear", () => {
      const form = showForm();
      const clear = () => screen.queryByRole("button", { name: "清空" });
      expect(clear()).toBeNull();
      fireEvent.click(screen.getByRole("radio", { name: "朱" }));
      expect(clear()).not.toBeNull();
      typeDraft(form);
      fireEvent.click(clear()!);
      expect(shownDraft(form)).toEqual(["", "", "青竹"]);
      expect(clear()).toBeNull();
      expect(document.activeElement).toBe(form.title);
      expect(form.add.disabled).toBe(true);
    });
  });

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

    // [field, what is typed, the counter's number (null: no counter)]
    it.each([
      ["title", "x".repeat(29), null],
      ["title", "x".repeat(30), "10"],
      ["title", tea.repeat(30), "10"], // code points, not UTF-16 units
      ["title", "喝".repeat(39), "1"],
      ["title", "x".repeat(40), "0"],
      ["title", "x".repeat(45), "0"], // held to 40
      ["description", "x".repeat(99), null],
      ["description", "x".repeat(100), "20"],
      ["description", tea.repeat(110), "10"],
      ["description", "x".repeat(125), "0"],
    ] as const)("counts the room left in the %s from near its limit: %j", (which, typed, counter) => {
      const form = showForm();
      const field = form[which];
      fireEvent.change(field, { target: { value: typed } });
      const shown = field.parentElement!.querySelector('[data-slot="counter"]');
      expect(shown?.textContent ?? null).toBe(counter);
      const described = field.getAttribute("aria-describedby");
      if (counter === null) {
        expect(described).toBeNull();
      } else {
        expect(shown!.getAttribute("aria-hidden")).toBe("true");
        expect(document.getElementById(described!)?.textContent).toBe(`还可输入 ${counter} 字`);
      }
    });

    it("stops input at the limit, typed one character at a time", () => {
      const { title } = showForm();
      let typed = "";
      for (let i = 0; i < 45; i++) {
        typed = title.value + tea;
        fireEvent.change(title, { target: { value: typed } });
      }
      expect(title.value).toBe(tea.repeat(40));
      expect(title.parentElement!.querySelector('[data-slot="counter"]')?.textContent).toBe("0");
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
