import { cancelTimer, onTimerChanged, startTimer, timerState, type TimerList } from "../../commands/timers";
import { isPermissionGranted, requestPermission } from "../../host";
import { clock, type TimerHandle } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore, configMutedModules, configNotifications } from "../../records";
import { acceptsRev, noticeChoice, pushRecent, rowOf, shownStatus, TICK_MS, clockText, type RecentTimer, type TimerRow } from "./model";
import { timerData } from "./store";

const log = moduleLogger("timer");
const SOURCE = "timer";

export function timerNotificationsAllowed(): boolean {
  const config = appConfigStore().get();
  return configNotifications(config) && !configMutedModules(config).includes(SOURCE);
}

// Our desktop's permission is whether a notification server answers; a
// failed read counts as undecided and asks, without waiting.
async function readPermission(allowed: boolean): Promise<"granted" | "denied" | "default"> {
  try {
    return (await isPermissionGranted()) ? "granted" : "denied";
  } catch {
    if (allowed) void requestPermission().catch(() => undefined);
    return "default";
  }
}

export interface TimerSnapshot {
  rows: TimerRow[];
  now: number;
}

// The window's copy of the back end's timers. It follows the revisions, so
// answers and events arriving in any order never move it backwards, and it
// keeps the provisional rows of starts still in flight.
export class TimerController {
  private rows: TimerRow[] = [];
  private applied = -1;
  private nextProvisional = -1;
  private readonly cancelledProvisional = new Set<number>();
  private readonly listeners = new Set<() => void>();
  private subscribed: Promise<void> | null = null;
  private ticker: TimerHandle | null = null;
  // Null forces the next redraw to publish.
  private shownKey: string | null = null;
  private current: TimerSnapshot = { rows: [], now: 0 };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): TimerSnapshot => this.current;

  // Subscribes to "timer-changed" once, then reads the list.
  ensure(): Promise<void> {
    this.subscribed ??= onTimerChanged((list) => this.apply(list, false)).then(
      () => this.refresh(false),
      (error: unknown) => {
        this.subscribed = null;
        throw error;
      },
    );
    return this.subscribed;
  }

  async refresh(allowEqual: boolean): Promise<void> {
    this.apply(await timerState(), allowEqual);
  }

  apply(list: TimerList, allowEqual: boolean): void {
    if (!acceptsRev(list.rev, this.applied, allowEqual)) return;
    this.applied = list.rev;
    const now = clock().now();
    const provisional = this.rows.filter((row) => row.id < 0);
    this.setRows([...list.timers.map((entry) => rowOf(entry, now)), ...provisional]);
  }

  async start(ms: number, rawLabel: string): Promise<number> {
    await this.ensure();
    const allowed = timerNotificationsAllowed();
    const { notify, muteReason } = noticeChoice(allowed, await readPermission(allowed));
    const label = rawLabel.trim();
    const provisional = this.nextProvisional--;
    const now = clock().now();
    this.setRows([
      ...this.rows.filter((row) => shownStatus(row, now) === "running"),
      rowOf({ id: provisional, status: "running", label, endsAt: now + ms, durationMs: ms }, now),
    ]);
    let id: number;
    try {
      id = await startTimer({ ms, label, notify, muteReason });
    } catch (error) {
      this.dropRow(provisional);
      log.warn(`start: ${errorText(error)}`);
      await this.refresh(true).catch(() => undefined);
      throw error;
    }
    this.dropRow(provisional);
    if (this.cancelledProvisional.delete(provisional)) await this.send(() => cancelTimer(id), "cancel");
    await this.refresh(false).catch((error: unknown) => log.warn(`start: ${errorText(error)}`));
    void this.remember({ ms, label });
    return id;
  }

  // One id, or every timer with null; provisional ones are cancelled once their start answers.
  async cancel(id: number | null): Promise<void> {
    const gone = this.rows.filter((row) => id === null || row.id === id);
    for (const row of gone) if (row.id < 0) this.cancelledProvisional.add(row.id);
    this.setRows(this.rows.filter((row) => !gone.includes(row)));
    if (id !== null && id < 0) return;
    await this.send(() => cancelTimer(id), "cancel");
  }

  list(): TimerRow[] {
    const now = clock().now();
    return this.rows.map((row) => ({ ...row, remainingMs: shownStatus(row, now) === "running" ? row.endsAt - now : 0 }));
  }

  private async send(command: () => Promise<void>, area: string): Promise<void> {
    try {
      await command();
    } catch (error) {
      log.warn(`${area}: ${errorText(error)}`);
      await this.refresh(true).catch(() => undefined);
      throw error;
    }
    await this.refresh(false).catch((error: unknown) => log.warn(`${area}: ${errorText(error)}`));
  }

  private async remember(entry: RecentTimer): Promise<void> {
    try {
      await timerData.mutate((data) => ({ ...data, recent: pushRecent(Array.isArray(data.recent) ? data.recent : [], entry) }));
    } catch (error) {
      log.warn(`no se pudo guardar el timer reciente: ${errorText(error)}`);
    }
  }

  private dropRow(id: number): void {
    this.setRows(this.rows.filter((row) => row.id !== id));
  }

  private setRows(rows: TimerRow[]): void {
    this.rows = rows;
    this.shownKey = null;
    this.redraw();
  }

  // Recomputes the times left; tells the views only when a shown text changed.
  private redraw(): void {
    const now = clock().now();
    const running = this.rows.some((row) => shownStatus(row, now) === "running");
    const key = this.rows.map((row) => `${row.id}:${shownStatus(row, now)}:${clockText(row.endsAt - now)}`).join("|");
    if (key !== this.shownKey) {
      this.shownKey = key;
      this.current = { rows: this.list(), now };
      for (const listener of [...this.listeners]) listener();
    }
    if (running && this.ticker === null) {
      this.ticker = clock().setInterval(() => this.redraw(), TICK_MS);
    } else if (!running && this.ticker !== null) {
      clock().clearInterval(this.ticker);
      this.ticker = null;
    }
  }
}

let controller: TimerController | null = null;

// The window's one controller, shared by the view and the agent actions.
export function timers(): TimerController {
  controller ??= new TimerController();
  return controller;
}

// What deep links do with the timers: a link never starts over a timer that
// runs or rings undismissed.
export const timerLinks = {
  busy: async (): Promise<boolean> => {
    await timers().ensure();
    return timers().list().length > 0;
  },
  start: async (ms: number, label: string): Promise<void> => {
    await timers().start(ms, label);
  },
  cancel: (): Promise<void> => timers().cancel(null),
};

// For tests: forgets the window's controller.
export function resetTimers(): void {
  controller = null;
}
