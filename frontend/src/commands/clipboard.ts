import { listen, type UnlistenFn } from "../host/events";
import { invoke } from "../host/invoke";

// The back end's clipboard history, its concealed write, the library's read
// of the clipboard and voice typing.

export type ClipboardReadKind = "text" | "empty" | "secret" | "file" | "too-large" | "unavailable";

export interface ClipboardRead {
  kind: ClipboardReadKind;
  text?: string;
  reason?: string;
}

export type DictationStatus = "enabled" | "disabled" | "unknown" | "unsupported";

export function clipboardHistory(): Promise<string[]> {
  return invoke<string[]>("clipboard_history");
}

export function clipboardRemove(text: string): Promise<void> {
  return invoke<void>("clipboard_remove", { text });
}

export function clipboardSetCapture(enabled: boolean): Promise<void> {
  return invoke<void>("clipboard_set_capture", { enabled });
}

// For copies that hold a secret: clipboard monitors are asked to skip them.
export function clipboardWriteConcealed(text: string): Promise<void> {
  return invoke<void>("clipboard_write_concealed", { text });
}

export function clipboardReadForLibrary(maxBytes: number): Promise<ClipboardRead> {
  return invoke<ClipboardRead>("clipboard_read_for_library", { maxBytes });
}

// The whole history, newest first, after every change.
export function onClipboardHistory(handler: (entries: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>("clipboard-history", (event) => handler(Array.isArray(event.payload) ? event.payload : []));
}

export function dictationStatus(): Promise<DictationStatus> {
  return invoke<DictationStatus>("dictation_status");
}

// Whether a dictation button has anything to start.
export async function dictationAvailable(): Promise<boolean> {
  try {
    const status = await dictationStatus();
    return status === "enabled" || status === "unknown";
  } catch {
    return false;
  }
}

export function startDictation(): Promise<void> {
  return invoke<void>("start_dictation");
}

export function openDictationSettings(): Promise<void> {
  return invoke<void>("open_dictation_settings");
}
