// Running a tile: the drawer that asks its parameters or a confirmation, one run at a time, and its outcome on the tile and for screen readers.
import { useState } from "react";
import type { Translator } from "../../i18n";
import { actionParams, statusText, type ActionRecord, type RunOutcome } from "./model";
import { runAction, runRegistry } from "./run";

// The tile waiting in the drawer, its parameters and the values typed so far.
export interface Drawer {
  tile: ActionRecord;
  params: string[];
  values: Record<string, string>;
}

export interface TileRuns {
  // Each tile's last outcome, by tile id.
  results: Record<string, RunOutcome>;
  drawer: Drawer | null;
  setDrawer(drawer: Drawer | null): void;
  // The line read out after a run starts or ends.
  announce: string;
  // Runs the tile at once, or opens the drawer when it has parameters, asks first or is a script.
  click(tile: ActionRecord): void;
  run(tile: ActionRecord, values: Record<string, string>): void;
}

export function useTileRuns(allowScripts: boolean, t: Translator["t"]): TileRuns {
  const [results, setResults] = useState<Record<string, RunOutcome>>({});
  const [drawer, setDrawer] = useState<Drawer | null>(null);
  const [announce, setAnnounce] = useState("");

  const showResult = (tile: ActionRecord, outcome: RunOutcome) => {
    setResults((current) => ({ ...current, [tile.id]: outcome }));
    setAnnounce(`${tile.label}: ${statusText(outcome, t)}`);
  };

  const run = (tile: ActionRecord, values: Record<string, string>) => {
    const number = runRegistry.take(tile.id);
    if (number === null) return;
    setDrawer(null);
    setAnnounce(`${tile.label}: ${t("actions.running")}`);
    void runAction(tile, values, allowScripts, false)
      .then((outcome) => {
        if (runRegistry.isLatest(tile.id, number)) showResult(tile, outcome);
      })
      .finally(() => runRegistry.release(tile.id));
  };

  const click = (tile: ActionRecord) => {
    if (tile.kind === "script" && !allowScripts) return showResult(tile, { ok: false, info: "blocked", ms: 0 });
    if (runRegistry.isRunning(tile.id)) return;
    const params = actionParams(tile);
    if (params.length > 0 || tile.confirm === true || tile.kind === "script") {
      setDrawer({ tile, params, values: Object.fromEntries(params.map((name) => [name, ""])) });
      return;
    }
    run(tile, {});
  };

  return { results, drawer, setDrawer, announce, click, run };
}
