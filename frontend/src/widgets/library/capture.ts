import { clipboardReadForLibrary } from "../../commands/clipboard";
import { activeProfileId } from "../../store";
import { callWidget, CallWidgetError } from "../agent";
import { LIBRARY_MAX_BODY_BYTES, utf8Bytes } from "./model";

// Saving the clipboard, or a given text, into the library in one step, with
// one sentence for what happened.

export interface CapturedSnippet {
  id: string;
  title: string;
  category: string;
}

export type CaptureOutcome =
  | { kind: "saved" | "already-existed"; snippet: CapturedSnippet }
  | { kind: "empty" | "secret" | "file" | "too-large" | "library-disabled" | "private-session" | "profile-changed" }
  | { kind: "unavailable"; reason: string };

export interface CaptureContext {
  category?: string | null;
  tags?: string[];
}

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export const isCaptureFailure = (outcome: CaptureOutcome): boolean => outcome.kind !== "saved" && outcome.kind !== "already-existed";

export const outcomeSnippet = (outcome: CaptureOutcome): CapturedSnippet | null => ("snippet" in outcome ? outcome.snippet : null);

const KEYS: Record<Exclude<CaptureOutcome["kind"], "already-existed">, string> = {
  saved: "library.capture.saved",
  empty: "library.capture.empty",
  secret: "library.capture.secret",
  file: "library.capture.file",
  "too-large": "library.capture.tooLarge",
  "library-disabled": "library.capture.disabled",
  "private-session": "library.capture.privateSession",
  "profile-changed": "library.capture.profileChanged",
  unavailable: "library.capture.unavailable",
};

export function captureMessageKey(outcome: CaptureOutcome): string {
  if (outcome.kind === "already-existed") return outcome.snippet.category !== "" ? "library.capture.alreadyIn" : "library.capture.already";
  return KEYS[outcome.kind];
}

export function captureMessageValues(outcome: CaptureOutcome): Record<string, string> {
  const snippet = outcomeSnippet(outcome);
  return { title: snippet?.title ?? "", category: snippet?.category ?? "", reason: outcome.kind === "unavailable" ? outcome.reason : "" };
}

async function addToLibrary(text: string, context?: CaptureContext): Promise<CaptureOutcome> {
  const input: Record<string, unknown> = { body: text };
  if (context?.category) input.category = context.category;
  if (context?.tags && context.tags.length > 0) input.tags = [...context.tags];
  try {
    const result = (await callWidget("library", "library_add", input)) as { id?: string; title?: string; category?: string; alreadyExisted?: boolean } | null;
    if (!result || typeof result.id !== "string") return { kind: "unavailable", reason: "library_add no devolvió el snippet" };
    const snippet = { id: result.id, title: result.title ?? "", category: result.category ?? "" };
    return { kind: result.alreadyExisted === true ? "already-existed" : "saved", snippet };
  } catch (error) {
    if (error instanceof CallWidgetError && error.kind === "disabled") return { kind: "library-disabled" };
    if (error instanceof CallWidgetError && error.kind === "private-session") return { kind: "private-session" };
    return { kind: "unavailable", reason: message(error) };
  }
}

export async function captureTextToLibrary(text: string, context?: CaptureContext): Promise<CaptureOutcome> {
  if (text.trim() === "") return { kind: "empty" };
  if (utf8Bytes(text) > LIBRARY_MAX_BODY_BYTES) return { kind: "too-large" };
  return addToLibrary(text, context);
}

export async function captureClipboardToLibrary(context?: CaptureContext): Promise<CaptureOutcome> {
  const before = await activeProfileId().catch(() => null);
  let read;
  try {
    read = await clipboardReadForLibrary(LIBRARY_MAX_BODY_BYTES);
  } catch (error) {
    return { kind: "unavailable", reason: message(error) };
  }
  if (read.kind === "unavailable") return { kind: "unavailable", reason: read.reason ?? "" };
  if (read.kind !== "text") return { kind: read.kind };
  const after = await activeProfileId().catch(() => null);
  if (before !== null && after !== null && before !== after) return { kind: "profile-changed" };
  return addToLibrary(read.text ?? "", context);
}
