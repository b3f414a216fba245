// The drawer before a run: the tile's parameters or a confirmation, what will run, and run or cancel.
import { Play } from "../../ui/lucide";
import type { Translator } from "../../i18n";
import { applyParams, willRunText } from "./model";
import type { TileRuns } from "./tile-runs";

export function RunDrawer({ t, runs }: { t: Translator["t"]; runs: TileRuns }) {
  const { drawer, setDrawer, run } = runs;
  if (drawer === null) return null;
  return (
    <div
      className="actions-drawer"
      data-actions-drawer
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          setDrawer(null);
        }
      }}
    >
      <p className="actions-drawer-title">{drawer.params.length > 0 ? t("actions.paramsTitle") : t("actions.confirmRun", { label: drawer.tile.label })}</p>
      {drawer.params.map((name, index) => (
        <input
          key={name}
          autoFocus={index === 0}
          placeholder={name}
          aria-label={name}
          value={drawer.values[name] ?? ""}
          onChange={(event) => setDrawer({ ...drawer, values: { ...drawer.values, [name]: event.target.value } })}
          onKeyDown={(event) => event.key === "Enter" && run(drawer.tile, drawer.values)}
        />
      ))}
      {willRunText(applyParams(drawer.tile, drawer.values)) !== "" && (
        <p className="actions-muted">
          {t("actions.willRun")} <code>{willRunText(applyParams(drawer.tile, drawer.values))}</code>
        </p>
      )}
      <div className="actions-row actions-buttons">
        <button type="button" className="button" onClick={() => setDrawer(null)}>
          {t("actions.cancel")}
        </button>
        <button type="button" className="button button-primary" autoFocus={drawer.params.length === 0} onClick={() => run(drawer.tile, drawer.values)}>
          <Play size={12} /> {t("actions.run")}
        </button>
      </div>
    </div>
  );
}
