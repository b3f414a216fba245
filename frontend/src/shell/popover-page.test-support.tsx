import { createRoot, type Root } from "react-dom/client";
import { I18nProvider } from "../i18n";
import { TERMS_VERSION } from "./onboarding/gate";
import { PopoverShell } from "./PopoverShell";
import { backEnd } from "./whole-popover.test-support";

// The popover as the main window shows it, mounted over the back end in
// memory. A test file that uses it routes host/invoke and host/events to
// that back end (vi.mock) before importing this module.

// React schedules its work as in the page (no act scopes): the socket's
// events, the chunks and the store answers all arrive outside any scope, and
// each step waits for what it expects.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

let root: Root | null = null;

// Lets the chunks, store reads and answers of a step arrive.
export async function settle(rounds = 12): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await tick();
}

// Waits, a few milliseconds of the page's own work at a time, until `ready` holds.
export async function until(ready: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 3000 && !ready(); i += 1) await tick(5);
  if (!ready()) throw new Error(`never happened: ${what}`);
}

// The files of a user who accepted the terms and saw the tour, plus `files`.
export async function mountPopover(files: Record<string, unknown> = {}): Promise<HTMLElement> {
  backEnd.seed("legal", { acceptedVersion: TERMS_VERSION });
  backEnd.seed("firstrun", { tourSeen: true });
  backEnd.seed("app.config", { language: "en" });
  for (const [name, data] of Object.entries(files)) backEnd.seed(name, data);
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  root.render(
    <I18nProvider>
      <PopoverShell />
    </I18nProvider>,
  );
  await until(() => container.querySelector('[data-view="popover"]') !== null, "the panel drew");
  await settle();
  return container;
}

export async function unmountPopover(): Promise<void> {
  root?.unmount();
  await settle();
  root = null;
  document.body.innerHTML = "";
}

export function click(element: Element | null): Promise<void> {
  if (element === null) throw new Error("nothing to click");
  (element as HTMLElement).click();
  return settle();
}

export function rightClick(element: Element | null): Promise<void> {
  if (element === null) throw new Error("nothing to right-click");
  element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }));
  return settle();
}

// A key pressed where the focus is, as the page receives it.
export function press(key: string, init: KeyboardEventInit = {}): Promise<void> {
  const target = document.activeElement ?? document.body;
  target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  return settle();
}

// A host event, as the back end sends it.
export function hostEvent(name: string, payload: unknown = null): Promise<void> {
  backEnd.emit(name, payload);
  return settle();
}

export function windowEvent(name: string, detail: unknown): Promise<void> {
  window.dispatchEvent(new CustomEvent(name, { detail }));
  return settle();
}

export const menuItem = (key: string) => document.querySelector(`[data-menu-key="${key}"]`);
export const openMenu = () => document.querySelector('[role="menu"]');

export async function openAppMenu(): Promise<void> {
  await click(document.querySelector("[data-overflow]"));
  await until(() => openMenu() !== null, "the menu opened");
}
