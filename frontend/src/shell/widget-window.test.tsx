// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WidgetModule } from "../widgets/types";

// The widget window with its host, commands and stores replaced.
const paints: (() => void)[] = [];
const widgetUndo = vi.fn((_id: string) => Promise.resolve(null));
const widgetRedo = vi.fn((_id: string) => Promise.resolve(null));
const resolved = () => Promise.resolve();
const destroy = vi.fn(() => Promise.resolve());
const closeWindow = vi.fn(() => Promise.resolve());
const windowHandle = new Proxy({}, { get: (_target, name) => (name === "destroy" ? destroy : name === "close" ? closeWindow : () => Promise.resolve(false)) });
const setWindowCloseToPage = vi.fn((_on: boolean) => Promise.resolve());
// The page's listeners by event name, as the host would call them.
const listeners = new Map<string, () => void>();
vi.mock("../commands/shell", () => ({ quitApp: resolved }));
vi.mock("../commands/windows", () => ({
  isWidgetChromeless: () => Promise.resolve(false),
  isWidgetFullscreen: () => Promise.resolve(false),
  setWidgetFullscreen: resolved,
  setWindowAllSpaces: resolved,
  setWindowCloseToPage: (on: boolean) => setWindowCloseToPage(on),
  CLOSE_REQUESTED_EVENT: "close-requested",
}));
vi.mock("../host", () => ({
  currentWindow: () => windowHandle,
  listen: (event: string, handler: () => void) => {
    listeners.set(event, handler);
    return Promise.resolve(() => listeners.delete(event));
  },
}));
vi.mock("../records", () => {
  const handle = { use: () => ({}), get: () => ({}), ready: () => true };
  return { appConfigStore: () => handle, deviceStore: () => handle, deviceActiveProfile: () => "default" };
});
vi.mock("../profiles", () => ({ profileEntries: () => [], profileListStore: () => ({ use: () => ({}) }), shownProfileName: () => "" }));
vi.mock("../store", async (original) => ({
  ...(await original<typeof import("../store")>()),
  widgetUndo: (id: string) => widgetUndo(id),
  widgetRedo: (id: string) => widgetRedo(id),
  afterPaint: (run: () => void) => void paints.push(run),
}));
vi.mock("./CrashViews", () => ({ RuntimeErrorBanner: () => null, widgetCrashHandling: () => ({}) }));
vi.mock("../i18n", async (original) => ({
  ...(await original<typeof import("../i18n")>()),
  useI18n: () => ({ t: (key: string) => key }),
}));

const Notes = () => <textarea defaultValue="typed" data-notes />;
const module = { id: "notes", name: "Notes", icon: () => null, category: "productivity", Component: Notes } as WidgetModule;
vi.mock("../widgets", () => ({ registry: { find: (id: string) => (id === "notes" ? module : undefined) }, useRegistry: () => [] }));

const { WidgetWindow } = await import("./WidgetWindow");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
let root: ReturnType<typeof createRoot> | null = null;

async function renderWindow(props: { privateSession?: boolean; instance?: string } = {}) {
  await act(async () => root!.unmount());
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<WidgetWindow id="notes" {...props} />));
}

beforeEach(async () => {
  paints.length = 0;
  widgetUndo.mockClear();
  widgetRedo.mockClear();
  destroy.mockClear();
  closeWindow.mockClear();
  setWindowCloseToPage.mockClear();
  listeners.clear();
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root!.render(<WidgetWindow id="notes" />));
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

// A key on the widget's field; `fieldUndo` stands for the browser's own undo
// of the field, which runs unless the key was taken.
function pressInField(init: KeyboardEventInit, fieldUndo: boolean): boolean {
  const field = document.querySelector<HTMLTextAreaElement>("[data-notes]")!;
  const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
  field.dispatchEvent(event);
  if (!event.defaultPrevented && fieldUndo) field.value = "type";
  for (const paint of paints.splice(0)) paint();
  return event.defaultPrevented;
}

describe("undo keys in a widget window", () => {
  it.each([
    ["Ctrl+Z", { key: "z", ctrlKey: true }],
    ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }],
    ["Ctrl+Y", { key: "y", ctrlKey: true }],
  ])("%s in a field with its own undo leaves the field its key and the data alone", (_name, init) => {
    expect(pressInField(init, true)).toBe(false);
    expect(widgetUndo).not.toHaveBeenCalled();
    expect(widgetRedo).not.toHaveBeenCalled();
  });

  it("undoes the widget's data when the field had nothing left to undo", () => {
    pressInField({ key: "z", ctrlKey: true }, false);
    expect(widgetUndo).toHaveBeenCalledWith("notes");
    pressInField({ key: "y", ctrlKey: true }, false);
    expect(widgetRedo).toHaveBeenCalledWith("notes");
  });

  it("undoes the widget's data at once outside a field", () => {
    const event = new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true });
    document.querySelector("main")!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(widgetUndo).toHaveBeenCalledWith("notes");
  });
});

describe("closing a private session", () => {
  const dialogShown = () => document.querySelector(".modal, [role=dialog]") !== null;
  const press = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true })));
  const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;

  it("takes the window's close requests once it listens for them, and only in a private session", async () => {
    expect(setWindowCloseToPage).not.toHaveBeenCalled();
    await renderWindow({ instance: "a" });
    expect(setWindowCloseToPage).not.toHaveBeenCalled();
    await renderWindow({ privateSession: true });
    expect(listeners.has("close-requested")).toBe(true);
    expect(setWindowCloseToPage).toHaveBeenCalledWith(true);
  });

  it.each([
    ["the desktop's close request", () => act(() => listeners.get("close-requested")!())],
    ["the close button", () => act(() => document.querySelector<HTMLButtonElement>("[data-window-close]")!.click())],
    ["Ctrl+W", () => press({ key: "w", ctrlKey: true })],
  ])("%s asks first; staying keeps the window, discarding destroys it", async (_name, request) => {
    await renderWindow({ privateSession: true });
    await request();
    expect(dialogShown()).toBe(true);
    expect(destroy).not.toHaveBeenCalled();
    expect(closeWindow).not.toHaveBeenCalled();
    await act(() => button("privateSession.keepOpen").click());
    expect(dialogShown()).toBe(false);
    await request();
    await act(() => button("privateSession.discard").click());
    expect(destroy).toHaveBeenCalledTimes(1);
    expect(closeWindow).not.toHaveBeenCalled();
  });

  it("Ctrl+W with the dialog open only closes the dialog", async () => {
    await renderWindow({ privateSession: true });
    await act(() => listeners.get("close-requested")!());
    await press({ key: "w", ctrlKey: true });
    expect(dialogShown()).toBe(false);
    expect(destroy).not.toHaveBeenCalled();
  });
});
