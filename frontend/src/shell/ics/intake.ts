import { pickFile, readIcsFile, takePendingIcs, type IcsFile } from "../../commands/files";
import { listen } from "../../host/events";
import type { Translator } from "../../i18n";
import { moduleLogger, errorText } from "../../log";
import { announce } from "../toast";

// Calendar files on their way to the import dialog: the ones the back end
// hands over (queued at start, then "ics-opened") and the picker's.

export const ICS_OPEN_EVENT = "trovane:ics-open";
const log = moduleLogger("ics");

export function handOver(file: IcsFile): void {
  log.info(`«${file.name}» (${file.text.length} caracteres) → al diálogo`);
  window.dispatchEvent(new CustomEvent<IcsFile>(ICS_OPEN_EVENT, { detail: file }));
}

let started = false;

export async function startIcsIntake(): Promise<void> {
  if (started) return;
  started = true;
  await listen<IcsFile>("ics-opened", (event) => event.payload && handOver(event.payload), { target: { kind: "Any" } });
  const files = (await takePendingIcs().catch(() => null)) ?? [];
  if (files.length > 0) log.info(`arranque en frío: ${files.length} archivo(s) en cola`);
  for (const file of files) handOver(file);
}

export async function openIcsFromPicker(t: Translator["t"]): Promise<void> {
  try {
    const path = await pickFile([{ name: t("ics.fileKind"), extensions: ["ics"] }]);
    if (path === null) return;
    handOver(await readIcsFile(path));
  } catch (error) {
    const message = errorText(error);
    announce(() => ({ message }));
  }
}
