// Recalculation of the spreadsheet engine after an edit: 84 sheets of 120
// cells (10,080 cells) where every row averages the row above and each
// sheet starts from the previous sheet's total, so sums are over sums.
// Prints the figures against one 60 Hz frame; judges nothing.
// Run from frontend/: node ../bench/calc.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const FRONTEND = fileURLToPath(new URL("../frontend/", import.meta.url));
const require = createRequire(`${FRONTEND}package.json`);
const { rolldown } = await import(pathToFileURL(require.resolve("rolldown")).href);

const SHEETS = 84;
const RUNS = 60;
const FRAME_MS = 1000 / 60;

// The engine bundled as the page gets it, not through a dev server's transform.
const folder = mkdtempSync(join(tmpdir(), "trovane-bench-calc-"));
try {
  const bundle = await rolldown({ input: join(FRONTEND, "src/widgets/calc/model.ts"), logLevel: "silent" });
  await bundle.write({ file: join(folder, "model.mjs"), format: "esm" });
  const model = await import(pathToFileURL(join(folder, "model.mjs")).href);
  const { COLS, CELL_IDS, Evaluation } = model;

  const sheets = new Map();
  for (let s = 0; s < SHEETS; s++) {
    const cells = {};
    for (const id of CELL_IDS) {
      const col = id[0];
      const row = Number(id.slice(1));
      if (id === "F20") cells[id] = "=SUM(A1:F19)";
      else if (row === 1) cells[id] = s === 0 ? String(COLS.indexOf(col) + 1) : `='S${s - 1}'!F20 / 100 + ${COLS.indexOf(col)}`;
      else cells[id] = `=AVERAGE(A${row - 1}:F${row - 1}) + 1`;
    }
    sheets.set(`S${s}`, cells);
  }
  const lookup = (name) => sheets.get(name);

  // One recalculation: the value of every cell of every sheet with one
  // shared memo, then the display texts of the sheet on screen.
  function recalculate() {
    const evaluation = new Evaluation(lookup);
    let errors = 0;
    for (const [name, cells] of sheets) {
      for (const id of CELL_IDS) {
        try {
          evaluation.value(id, cells, name);
        } catch {
          errors++;
        }
      }
    }
    const shown = `S${SHEETS - 1}`;
    let last = "";
    for (const id of CELL_IDS) last = evaluation.display(id, sheets.get(shown), shown);
    return { errors, last };
  }

  const times = [];
  let result = null;
  for (let run = 0; run < RUNS; run++) {
    sheets.get("S0").A1 = String(run + 1); // the edit
    const start = performance.now();
    result = recalculate();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  const p95 = times[Math.ceil(times.length * 0.95) - 1];
  console.log(`calc recalculation, ${SHEETS * CELL_IDS.length} cells: min ${times[0].toFixed(2)} ms, median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms (one frame: ${FRAME_MS.toFixed(1)} ms)`);
  console.log(`calc last total ${result.last}, cells in error ${result.errors}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
