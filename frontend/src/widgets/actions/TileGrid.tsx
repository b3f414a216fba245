// The tiles tab: each tile with its run button, last outcome, edit and remove, and the switch that allows script tiles.
import { Pencil, X, Zap } from "../../ui/lucide";
import type { Translator } from "../../i18n";
import { EmptyState } from "../../ui";
import { statusText, type ActionRecord } from "./model";
import { runRegistry } from "./run";
import { actionsStore } from "./store";
import type { TileEditor } from "./tile-editor";
import { TILE_ICONS } from "./tile-icons";
import type { TileRuns } from "./tile-runs";

export interface TileGridProps {
  t: Translator["t"];
  tiles: readonly ActionRecord[];
  editor: TileEditor;
  runs: TileRuns;
  allowScripts: boolean;
}

export function TileGrid({ t, tiles, editor, runs, allowScripts }: TileGridProps) {
  return (
    <>
      {tiles.length === 0 && !editor.edited ? (
        <EmptyState
          module="actions"
          icon={Zap}
          title={t("actions.empty.title")}
          hint={t("actions.empty.hint")}
          cta={{ label: t("actions.empty.cta"), onClick: () => editor.open(null) }}
        />
      ) : (
        <div className="actions-grid">
          {tiles.map((tile) => {
            const Icon = TILE_ICONS[tile.icon] ?? Zap;
            const running = runRegistry.isRunning(tile.id);
            const outcome = running ? "running" : runs.results[tile.id];
            const text = statusText(outcome, t);
            return (
              <div key={tile.id} className="actions-tile" data-action-tile={tile.id} data-color={tile.color} aria-disabled={running || undefined}>
                <button
                  type="button"
                  className="actions-tile-run"
                  title={running ? t("actions.running") : tile.label}
                  onClick={() => !running && runs.click(tile)}
                >
                  <Icon size={18} aria-hidden="true" />
                  <span className="actions-tile-label">{tile.label}</span>
                  <span
                    className={outcome && outcome !== "running" ? (outcome.ok ? "actions-status actions-ok" : "actions-status actions-bad") : "actions-status"}
                    data-action-status
                  >
                    {text}
                  </span>
                </button>
                <span className="actions-tile-tools">
                  <button
                    type="button"
                    className="icon-button"
                    title={t("actions.edit")}
                    aria-label={t("actions.editOne", { label: tile.label })}
                    onClick={() => editor.open(tile)}
                  >
                    <Pencil size={11} />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    title={t("actions.remove")}
                    aria-label={t("actions.removeOne", { label: tile.label })}
                    onClick={() => editor.remove(tile)}
                  >
                    <X size={11} />
                  </button>
                </span>
              </div>
            );
          })}
        </div>
      )}
      <label className="actions-check">
        <input type="checkbox" checked={allowScripts} onChange={(event) => void actionsStore().set({ allowScripts: event.currentTarget.checked })} />
        {`🔒 ${t("actions.allowScripts")}`}
      </label>
      <small className="actions-muted">{t("actions.allowScriptsHint")}</small>
    </>
  );
}
