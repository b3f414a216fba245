import { readText, writeText } from "../../host/clipboard";
import { moduleLogger } from "../../log";
import { expandTemplate, recordUse, usesClipboard, type Snippet } from "./model";
import { mutateLibrary } from "./store";

const log = moduleLogger("copy");

// The views' copy: the body expanded (with the clipboard's text when it asks
// for it), written to the clipboard, and the use counted.
export async function copySnippet(snippet: Snippet, values: Record<string, string>, locale: string): Promise<boolean> {
  const clipboard = usesClipboard(snippet.body) ? await readText().catch(() => "") : "";
  const text = expandTemplate(snippet.body, values, { now: Date.now(), clipboard, locale });
  try {
    await writeText(text);
  } catch (error) {
    log.warn(`clipboard write failed: ${error instanceof Error ? error.message : String(error)}`);
    return false;
  }
  await mutateLibrary((current) => recordUse(current, snippet.id, Date.now()));
  return true;
}
