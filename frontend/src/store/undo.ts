import { useMemo, useSyncExternalStore } from "react";
import { APP_STORES } from "./handles";

// Undo and redo of store values: one history per recorded store, a registry
// that finds the most recent step among a widget's stores, and the keyboard
// rule that lets a text field undo its own typing first.

export const COALESCE_MS = 700;
export const MAX_STEPS = 25;
export const MAX_BYTES = 524_288;

export interface UndoStep {
  before: unknown;
  after: unknown;
  at: number;
}

export interface UndoHistory {
  steps: UndoStep[];
  cursor: number;
}

const NEVER_RECORDED = new Set([...APP_STORES, "note.stickies", "actions.history", "notif.history", "countdown.alarms"]);

export function isRecordedStore(name: string): boolean {
  return !NEVER_RECORDED.has(name) && !name.endsWith(".view") && !name.endsWith(".cache");
}

export function widgetIdOf(storeName: string): string {
  const dot = storeName.indexOf(".");
  return dot < 0 ? storeName : storeName.slice(0, dot);
}

export function emptyHistory(): UndoHistory {
  return { steps: [], cursor: 0 };
}

function sizeOf(value: unknown): number {
  try {
    return JSON.stringify(value)?.length ?? 0;
  } catch {
    return 0;
  }
}

// Distinct values (by identity) of every step, each counted once.
export function historyBytes(history: UndoHistory): number {
  const seen = new Set<unknown>();
  let total = 0;
  for (const step of history.steps) {
    for (const value of [step.before, step.after]) {
      if (seen.has(value)) continue;
      seen.add(value);
      total += sizeOf(value);
    }
  }
  return total;
}

// Adds the change to the history in place.
export function recordStep(history: UndoHistory, before: unknown, after: unknown, at: number): void {
  history.steps.length = history.cursor;
  const last = history.steps[history.steps.length - 1];
  if (last !== undefined && at - last.at <= COALESCE_MS) {
    history.steps[history.steps.length - 1] = { before: last.before, after, at };
  } else {
    history.steps.push({ before, after, at });
  }
  if (history.steps.length > MAX_STEPS) history.steps.splice(0, history.steps.length - MAX_STEPS);
  while (history.steps.length > 1 && historyBytes(history) > MAX_BYTES) history.steps.shift();
  history.cursor = history.steps.length;
}

// What a store offers its history: its current value and a write that is not recorded.
export interface UndoTarget {
  current(): unknown;
  write(value: unknown): Promise<void>;
}

export interface UndoEntry {
  readonly name: string;
  readonly state: UndoHistory;
  undoneAt: number;
  undo(): Promise<boolean>;
  redo(): Promise<boolean>;
}

export interface UndoMark {
  store: string;
  at: number;
}

export interface UndoStatus {
  undo: UndoMark | null;
  redo: UndoMark | null;
}

type Canonical = (value: unknown) => string;

export class UndoRegistry {
  private readonly entries = new Map<string, UndoEntry>();
  private readonly listeners = new Set<() => void>();
  private versionNumber = 0;
  private undoable: (widgetId: string) => boolean = () => true;

  constructor(
    private readonly now: () => number,
    private readonly canonical: Canonical,
  ) {}

  version(): number {
    return this.versionNumber;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // The widget registry's word on which widgets are recorded.
  setUndoablePredicate(predicate: (widgetId: string) => boolean): void {
    this.undoable = predicate;
  }

  private bump(): void {
    this.versionNumber += 1;
    for (const listener of [...this.listeners]) listener();
  }

  // The history of one store; undo and redo run one at a time, in call order.
  register(name: string, target: UndoTarget): StoreUndo {
    const history = new StoreUndo(this, name, target);
    this.entries.set(name, history);
    return history;
  }

  remove(name: string, history: StoreUndo): void {
    if (this.entries.get(name) !== history) return;
    this.entries.delete(name);
    this.bump();
  }

  status(widgetId?: string): UndoStatus {
    let undo: UndoMark | null = null;
    let redo: { mark: UndoMark; undoneAt: number } | null = null;
    for (const entry of this.entries.values()) {
      if (widgetId !== undefined && entry.name !== widgetId && !entry.name.startsWith(`${widgetId}.`)) continue;
      const { steps, cursor } = entry.state;
      const undoable = steps[cursor - 1];
      if (undoable !== undefined && (undo === null || undoable.at > undo.at)) undo = { store: entry.name, at: undoable.at };
      const redoable = steps[cursor];
      if (redoable !== undefined && (redo === null || entry.undoneAt > redo.undoneAt))
        redo = { mark: { store: entry.name, at: redoable.at }, undoneAt: entry.undoneAt };
    }
    return { undo, redo: redo?.mark ?? null };
  }

  async widgetUndo(widgetId: string): Promise<string | null> {
    const candidate = this.status(widgetId).undo;
    const entry = candidate === null ? undefined : this.entries.get(candidate.store);
    if (entry === undefined) return null;
    return (await entry.undo()) ? entry.name : null;
  }

  async widgetRedo(widgetId: string): Promise<string | null> {
    const candidate = this.status(widgetId).redo;
    const entry = candidate === null ? undefined : this.entries.get(candidate.store);
    if (entry === undefined) return null;
    return (await entry.redo()) ? entry.name : null;
  }

  /** @internal for StoreUndo */
  changed(): void {
    this.bump();
  }
  /** @internal for StoreUndo */
  clock(): number {
    return this.now();
  }
  /** @internal for StoreUndo */
  same(a: unknown, b: unknown): boolean {
    return this.canonical(a) === this.canonical(b);
  }
  /** @internal for StoreUndo */
  records(name: string): boolean {
    return this.undoable(widgetIdOf(name));
  }
}

export class StoreUndo implements UndoEntry {
  readonly state: UndoHistory = emptyHistory();
  undoneAt = 0;
  private chain: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly registry: UndoRegistry,
    readonly name: string,
    private readonly target: UndoTarget,
  ) {}

  record(before: unknown, after: unknown): void {
    if (!this.registry.records(this.name)) return;
    recordStep(this.state, before, after, this.registry.clock());
    this.registry.changed();
  }

  clear(): void {
    if (this.state.steps.length === 0) return;
    this.state.steps.length = 0;
    this.state.cursor = 0;
    this.registry.changed();
  }

  undo(): Promise<boolean> {
    return this.serial(async () => {
      const step = this.state.steps[this.state.cursor - 1];
      if (step === undefined) return false;
      if (!this.registry.same(this.target.current(), step.after)) return this.mismatch();
      this.state.cursor -= 1;
      this.undoneAt = this.registry.clock();
      this.registry.changed();
      await this.target.write(step.before);
      return true;
    });
  }

  redo(): Promise<boolean> {
    return this.serial(async () => {
      const step = this.state.steps[this.state.cursor];
      if (step === undefined) return false;
      if (!this.registry.same(this.target.current(), step.before)) return this.mismatch();
      this.state.cursor += 1;
      this.registry.changed();
      await this.target.write(step.after);
      return true;
    });
  }

  // The history no longer matches the data.
  private mismatch(): boolean {
    this.state.steps.length = 0;
    this.state.cursor = 0;
    this.registry.changed();
    return false;
  }

  private serial(run: () => Promise<boolean>): Promise<boolean> {
    const next = this.chain.then(run, run);
    this.chain = next.catch(() => undefined);
    return next;
  }

  dispose(): void {
    this.registry.remove(this.name, this);
  }
}

// The undo status of a widget, re-read whenever the registry changes.
export function useUndoStatusOf(registry: UndoRegistry, widgetId?: string): UndoStatus {
  const version = useSyncExternalStore(
    (listener) => registry.subscribe(listener),
    () => registry.version(),
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `version` changes whenever the registry does, which is when the status must be read again.
  return useMemo(() => registry.status(widgetId), [registry, widgetId, version]);
}

// ---- keyboard -------------------------------------------------------------

export type UndoKeyKind = { kind: "none" } | { kind: "app"; dir: "undo" | "redo" } | { kind: "field-first"; dir: "undo" | "redo" };

export interface UndoKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "url", "tel", "password", "email", "number"]);

interface ElementLike {
  tagName?: unknown;
  type?: unknown;
  isContentEditable?: unknown;
}

export function isEditableTarget(target: unknown): boolean {
  if (target === null || typeof target !== "object") return false;
  const element = target as ElementLike;
  if (element.isContentEditable === true) return true;
  const tag = typeof element.tagName === "string" ? element.tagName.toUpperCase() : "";
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") return TEXT_INPUT_TYPES.has(typeof element.type === "string" ? element.type.toLowerCase() : "");
  return false;
}

export function classifyUndoKey(event: UndoKeyEvent, target: unknown): UndoKeyKind {
  if (!event.ctrlKey && !event.metaKey) return { kind: "none" };
  const key = event.key.toLowerCase();
  let dir: "undo" | "redo";
  if (key === "z") dir = event.shiftKey ? "redo" : "undo";
  else if (key === "y") dir = "redo";
  else return { kind: "none" };
  return isEditableTarget(target) ? { kind: "field-first", dir } : { kind: "app", dir };
}

export function fieldValue(element: unknown): string | null {
  if (element === null || typeof element !== "object") return null;
  const { value, textContent } = element as { value?: unknown; textContent?: unknown };
  if (typeof value === "string") return value;
  if (typeof textContent === "string") return textContent;
  return null;
}

// Runs `run` once: at the next animation frame or after the fallback time,
// whichever comes first.
export function afterPaint(run: () => void, fallbackMs = 50): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once);
  setTimeout(once, fallbackMs);
}
