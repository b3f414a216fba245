// The actions panel: composes the tile form, the run drawer, and the tiles and history tabs over the tile editor and the runs.
import { Plus, X } from "../../ui/lucide";
import { useState, useSyncExternalStore } from "react";
import { useI18n } from "../../i18n";
import { isPrivateSession } from "../../store";
import { HistoryList } from "./HistoryList";
import { runRegistry } from "./run";
import { RunDrawer } from "./RunDrawer";
import { actionsStore, historyStore } from "./store";
import { useTileEditor } from "./tile-editor";
import { TileForm } from "./TileForm";
import { TileGrid } from "./TileGrid";
import { useTileRuns } from "./tile-runs";
import "./actions.css";

export default function ActionsPanel() {
  const { t, tn } = useI18n();
  const data = actionsStore().use();
  const history = historyStore().use();
  const tiles = Array.isArray(data.actions) ? data.actions : [];
  const entries = Array.isArray(history.entries) ? history.entries : [];
  useSyncExternalStore(
    (notify) => runRegistry.subscribe(notify),
    () => tiles.map((tile) => (runRegistry.isRunning(tile.id) ? "1" : "0")).join(""),
  );
  const [tab, setTab] = useState<"tiles" | "history">("tiles");
  const [openRow, setOpenRow] = useState<number | null>(null);
  const privateSession = isPrivateSession();
  const allowScripts = data.allowScripts === true;
  const editor = useTileEditor(privateSession);
  const runs = useTileRuns(allowScripts, t);
  const { edited, notice } = editor;

  return (
    <div className="actions">
      <div className="actions-head">
        <span>{tn("actions.countLabel", tiles.length)}</span>
        <button
          type="button"
          className="icon-button actions-add"
          aria-label={t("actions.add")}
          title={t("actions.add")}
          onClick={() => (edited ? editor.close() : editor.open(null))}
        >
          {edited ? <X size={14} /> : <Plus size={14} />}
        </button>
      </div>
      {notice && (
        <div className="actions-notice" role="alert">
          <p>{t(notice.kind === "save" ? "actions.secretSaveFailed" : "actions.secretRemoveFailed", { label: notice.label })}</p>
          <p className="actions-muted">{notice.error}</p>
          <button type="button" className="button" onClick={editor.dismissNotice}>
            {t("actions.cancel")}
          </button>
          <button type="button" className="button" onClick={notice.proceed}>
            {t(notice.kind === "save" ? "actions.saveAnyway" : "actions.removeAnyway")}
          </button>
        </div>
      )}
      {edited && <TileForm t={t} editor={editor} tile={edited} privateSession={privateSession} allowScripts={allowScripts} />}
      <RunDrawer t={t} runs={runs} />
      <div className="actions-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "tiles"} onClick={() => setTab("tiles")}>
          {t("actions.tabTiles")} <span className="actions-muted">{tiles.length}</span>
        </button>
        <button type="button" role="tab" aria-selected={tab === "history"} onClick={() => setTab("history")}>
          {t("actions.tabHistory")} <span className="actions-muted">{entries.length}</span>
        </button>
      </div>
      {tab === "tiles" ? (
        <TileGrid t={t} tiles={tiles} editor={editor} runs={runs} allowScripts={allowScripts} />
      ) : (
        <HistoryList t={t} entries={entries} keepOutput={data.keepOutput !== false} openRow={openRow} onOpenRow={setOpenRow} />
      )}
      <span className="visually-hidden" aria-live="polite">
        {runs.announce}
      </span>
    </div>
  );
}
