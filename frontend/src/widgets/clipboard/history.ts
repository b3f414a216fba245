import { clipboardHistory, clipboardRemove, clipboardSetCapture, onClipboardHistory } from "../../commands/clipboard";
import { writeText } from "../../host/clipboard";
import { createStore, type StoreHandle } from "../../store";

// The page's copy of the back end's clipboard history (newest first), shared
// by every clipboard panel of the page, and the widget's two stores.

export interface ClipboardConfig {
  version: 1;
  enabled: boolean;
}

export interface ClipboardView {
  version: 1;
  libraryHintSeen: boolean;
}

let config: StoreHandle<ClipboardConfig> | null = null;
let view: StoreHandle<ClipboardView> | null = null;

export function clipboardConfig(): StoreHandle<ClipboardConfig> {
  config ??= createStore<ClipboardConfig>("clipboard.config", { version: 1, enabled: false });
  return config;
}

export function clipboardView(): StoreHandle<ClipboardView> {
  view ??= createStore<ClipboardView>("clipboard.view", { version: 1, libraryHintSeen: false });
  return view;
}

let entries: string[] = [];
const subscribers = new Set<() => void>();
let attached: Promise<void> | null = null;

function replace(next: string[]): void {
  entries = next;
  for (const subscriber of subscribers) subscriber();
}

export function historyEntries(): string[] {
  return entries;
}

export function attach(): Promise<void> {
  attached ??= onClipboardHistory(replace).then(() => clipboardHistory().then(replace, () => undefined));
  return attached;
}

export function subscribeHistory(listener: () => void): () => void {
  void attach();
  subscribers.add(listener);
  return () => subscribers.delete(listener);
}

export async function setCapture(enabled: boolean): Promise<void> {
  await attach();
  await clipboardSetCapture(enabled);
}

export async function copyEntry(text: string): Promise<void> {
  replace([text, ...entries.filter((entry) => entry !== text)]);
  await writeText(text);
}

export async function deleteEntry(text: string): Promise<void> {
  replace(entries.filter((entry) => entry !== text));
  await clipboardRemove(text);
}

// Every run of white space one blank, trimmed, 44 characters and "…".
export function entryPreview(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > 44 ? `${flat.slice(0, 44)}…` : flat;
}

// The widget's service while it is enabled: capture follows "enabled".
export function captureService(): () => void {
  const store = clipboardConfig();
  let last: boolean | null = null;
  const follow = () => {
    const enabled = store.get().enabled === true;
    if (enabled === last) return;
    last = enabled;
    void setCapture(enabled).catch(() => undefined);
  };
  void store.load().then(follow);
  const stop = store.subscribe(follow);
  return () => {
    stop();
    void setCapture(false).catch(() => undefined);
  };
}
