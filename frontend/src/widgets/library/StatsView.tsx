import { openPath, saveDownload } from "../../commands/config";
import { pickFile } from "../../commands/files";
import { readTextFile } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { relativeTime } from "../../lib/dates";
import { useState } from "react";
import { copySnippet } from "./copy";
import { exportLibrary, importDifference, libraryStats, mergeImport, normalizeLibrary, parseLibraryImport, type LibraryData } from "./model";
import { libraryStore, mutateLibrary } from "./store";

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function StatsView({ data }: { data: LibraryData }) {
  const { t, tn, locale } = useI18n();
  const [now] = useState(() => Date.now());
  const [message, setMessage] = useState<{ kind: "ok" | "err"; text: string } | null>(null);
  const stats = libraryStats(data, locale);
  const runExport = async () => {
    setMessage(null);
    try {
      const path = await saveDownload("library", "json", exportLibrary(data, Date.now()));
      setMessage({ kind: "ok", text: t("library.stats.exportDone", { path }) });
      void openPath(path).catch(() => undefined);
    } catch (error) {
      setMessage({ kind: "err", text: t("library.stats.exportFailed", { error: errorText(error) }) });
    }
  };
  const runImport = async () => {
    setMessage(null);
    try {
      const path = await pickFile([{ name: "JSON", extensions: ["json"] }]);
      if (path === null) return;
      const imported = parseLibraryImport(await readTextFile(path));
      const difference = importDifference(normalizeLibrary(await libraryStore().load()), imported.snippets);
      if (difference.add.length === 0) {
        setMessage({ kind: "ok", text: t("library.stats.importNothing", { n: difference.skipped }) });
        return;
      }
      await mutateLibrary((current) => mergeImport(current, importDifference(current, imported.snippets).add, imported.categories));
      setMessage({ kind: "ok", text: t("library.stats.importDone", { n: difference.add.length, skipped: difference.skipped }) });
    } catch (error) {
      setMessage({ kind: "err", text: t("library.stats.importFailed", { error: errorText(error) }) });
    }
  };
  return (
    <div className="lib-stats">
      <div className="lib-tiles">
        {(
          [
            [stats.total, "library.stats.total"],
            [stats.copies, "library.stats.copies"],
            [stats.favorites, "library.stats.favorites"],
            [stats.withVariables, "library.stats.withVars"],
          ] as const
        ).map(([value, key]) => (
          <div key={key} className="lib-tile">
            <strong>{value}</strong>
            <span>{t(key)}</span>
          </div>
        ))}
      </div>
      <p className="lib-hint">
        {stats.lastUsedAt > 0 ? t("library.stats.lastUsed", { when: relativeTime(stats.lastUsedAt - now, locale) }) : t("library.stats.neverUsed2")}
      </p>
      {stats.top.length > 0 && (
        <section>
          <h4>{t("library.stats.top")}</h4>
          {stats.top.map((snippet) => (
            <button
              key={snippet.id}
              type="button"
              className="lib-top"
              title={t("library.stats.copyAgain")}
              onClick={() => void copySnippet(snippet, {}, locale)}
            >
              <span>{snippet.title}</span>
              <span className="lib-count">{tn("library.stats.uses", snippet.uses, { n: snippet.uses })}</span>
            </button>
          ))}
        </section>
      )}
      {stats.neverUsed > 0 && <p className="lib-hint">{tn("library.stats.neverUsedN", stats.neverUsed, { n: stats.neverUsed })}</p>}
      {stats.total > 0 && (
        <section>
          <h4>{t("library.stats.byCategory")}</h4>
          {stats.byCategory.map((row) => {
            const share = Math.round((row.count / stats.total) * 100);
            return (
              <div key={row.name} className="lib-bar-row">
                <span>{row.name === "" ? t("library.uncategorized") : row.name}</span>
                <span className="lib-bar">
                  <span style={{ width: `${share}%` }} />
                </span>
                <span className="lib-count">{row.count}</span>
              </div>
            );
          })}
        </section>
      )}
      <section>
        <h4>{t("library.stats.backup")}</h4>
        <p className="lib-hint">{t("library.stats.backupHint")}</p>
        <div className="lib-buttons">
          <button type="button" className="button" onClick={() => void runExport()}>
            {t("library.stats.export")}
          </button>
          <button type="button" className="button" onClick={() => void runImport()}>
            {t("library.stats.import")}
          </button>
        </div>
        {message !== null && (
          <p className={message.kind === "err" ? "lib-error" : "lib-hint"} role={message.kind === "err" ? "alert" : "status"}>
            {message.text}
          </p>
        )}
      </section>
    </div>
  );
}
