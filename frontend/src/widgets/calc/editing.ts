// A cell's edit in progress, and moving the focus across the grid.
import { COLS, ROWS, cellAt, colIndex, rowNumber } from "./model";

export interface Editing {
  sheet: string;
  id: string;
  text: string;
  selectAll: boolean;
}

export function moveCell(id: string, dCol: number, dRow: number): string {
  const col = Math.min(COLS.length - 1, Math.max(0, colIndex(id) + dCol));
  const row = Math.min(ROWS.length, Math.max(1, rowNumber(id) + dRow));
  return cellAt(col, row);
}

export function isFormulaEdit(edit: Editing | null): boolean {
  return edit !== null && edit.text.trimStart().startsWith("=");
}
