import { openPath, saveDownload } from "../commands/config";
import { pickFile } from "../commands/files";
import { readTextFile } from "../commands/shell";
import { widgetDataExport } from "../commands/widgets";
import { moduleName, type Translator } from "../i18n";
import { globalStoreNames, importStoresData } from "../store";
import { applyBackup, exportWidgetData, readBackup, type BackupDeps, type Bundle, type ReadOutcome } from "../widgets/backup";
import type { WidgetModule } from "../widgets/types";
import { versionOnce } from "./clipboard";
import { announce } from "./toast";

// The widget menu's "Export (JSON)" and "Import…": the flows of
// widgets/backup.ts over the real commands and stores, told as toasts.

export const backupDeps: BackupDeps = {
  widgetDataExport,
  saveDownload,
  openPath,
  appVersion: versionOnce,
  pickFile,
  readTextFile,
  importStores: (entries, globalStores) => importStoresData(entries, globalStores),
  globalStoreNames: () => globalStoreNames(),
  now: () => new Date(),
};

type T = Translator["t"];

export async function exportFromMenu(module: WidgetModule, deps: BackupDeps = backupDeps): Promise<void> {
  const outcome = await exportWidgetData(module, deps);
  announce((t) => {
    if (outcome.kind === "saved") return { message: t("app.dataExportDone", { path: outcome.path }) };
    if (outcome.kind === "empty") return { message: t("app.dataExportEmpty", { widget: moduleName(module, t) }) };
    return { message: t("app.dataExportFailed", { error: outcome.error }) };
  });
}

export function rejectionText(outcome: Exclude<ReadOutcome, { kind: "ready" } | { kind: "cancelled" }>, module: WidgetModule, t: T): string {
  if (outcome.kind === "failed") return t("app.dataImportFailed", { error: outcome.error });
  const widget = moduleName(module, t);
  switch (outcome.reason) {
    case "not-json":
    case "not-a-bundle":
      return t("app.dataImportNotABundle");
    case "other-widget":
      return t("app.dataImportOtherWidget", { widget: outcome.widget });
    case "future-version":
      return t("app.dataImportFutureVersion");
    case "empty":
      return t("app.dataImportEmpty", { widget });
    case "foreign-store":
      return t("app.dataImportForeign", { store: outcome.store });
  }
}

export interface ImportRequest {
  bundle: Bundle;
  stores: string[];
}

// Picks and checks a file; a good one goes to `confirm`, anything else is told.
export async function importFromMenu(module: WidgetModule, confirm: (request: ImportRequest) => void, deps: BackupDeps = backupDeps): Promise<void> {
  const outcome = await readBackup(module, deps);
  if (outcome.kind === "cancelled") return;
  if (outcome.kind === "ready") {
    confirm({ bundle: outcome.bundle, stores: outcome.stores });
    return;
  }
  announce((t) => ({ message: rejectionText(outcome, module, t) }));
}

// After the confirmation: every store of the bundle, or none.
export async function confirmImport(module: WidgetModule, request: ImportRequest, deps: BackupDeps = backupDeps): Promise<void> {
  const outcome = await applyBackup(module, request.bundle, request.stores, deps);
  announce((t) =>
    outcome.kind === "done"
      ? { message: t("app.dataImportDone", { n: outcome.files, widget: moduleName(module, t) }) }
      : { message: t("app.dataImportFailed", { error: outcome.error }) },
  );
}
