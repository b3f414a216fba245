import { takePendingDeepLinks } from "../commands/deeplinks";
import { listen } from "../host";
import { dayTimeToMs } from "../lib/dates";
import { safeUnlisten } from "../log/safe-unlisten";
import { describeError, errorText, moduleLogger } from "../log";
import { countdownData } from "../widgets/countdown/store";
import type { CountdownData, CountdownEvent } from "../widgets/countdown/model";
import { noteData } from "../widgets/note/store";
import type { NoteData } from "../widgets/note/model";
import { parseDeepLink, redactLink, type DeepLinkAction } from "./deeplink-parse";

// The main window's half of the deep links: each link becomes one action,
// performed through the stores and services that own its data.

export type DeadLinkReason = "no-route" | "failed" | "busy";

export const COUNTDOWN_MAX_EVENTS = 100;

// Services that widgets own; a link for a missing one fails.
export interface TimerService {
  // Running, or ringing and not dismissed.
  busy(): Promise<boolean>;
  start(ms: number, label: string): Promise<void>;
  cancel(): Promise<void>;
}

export interface KeepAwakeService {
  start(seconds: number | null, screensMinutes: number | null): Promise<void>;
  stop(): Promise<void>;
}

export interface LauncherService {
  // Launches the first entry named `app` that has no pop-up of its own,
  // after `ask` agreed with the tile's name.
  open(app: string, ask: (name: string) => Promise<boolean>): Promise<void>;
}

// A link that starts a program or holds the machine awake waits for the user's yes.
export interface LinkQuestions {
  launch(name: string): Promise<boolean>;
  keepAwake(): Promise<boolean>;
}

export interface DeepLinkDeps {
  timer?: TimerService;
  keepAwake?: KeepAwakeService;
  launcher?: LauncherService;
  ask?: LinkQuestions;
  appendNote(text: string): Promise<void>;
  addCountdown(event: CountdownEvent): Promise<void>;
  randomId(): string;
  dispatch(name: string, detail: unknown): void;
  reveal(widget: string): Promise<void>;
  log: { info(message: string): void; warn(message: string): void };
}

class Busy extends Error {}
class Declined extends Error {}

const NO_QUESTIONS: LinkQuestions = { launch: () => Promise.resolve(false), keepAwake: () => Promise.resolve(false) };

function missing(name: string): never {
  throw new Error(`el servicio ${name} no está disponible en esta ventana`);
}

export function countdownEvent(action: Extract<DeepLinkAction, { kind: "countdown-add" }>, id: string): CountdownEvent {
  const [hour = 0, minute = 0, second = 0] = action.time.split(":").map(Number);
  const target = dayTimeToMs(action.date, hour, minute, second);
  if (target === null) throw new Error(`fecha inválida "${action.date} ${action.time}"`);
  const event: CountdownEvent = { id, label: action.label, target };
  if (action.category !== "") event.category = action.category;
  if (action.estimated) event.estimated = true;
  if (action.every !== undefined) {
    event.repeat = { everyMinutes: action.every };
    if (action.duration !== undefined) event.repeat.durationMinutes = action.duration;
  }
  return event;
}

async function perform(action: DeepLinkAction, deps: DeepLinkDeps): Promise<void> {
  switch (action.kind) {
    case "show":
      return;
    case "timer-start": {
      const timer = deps.timer ?? missing("timer");
      if (await timer.busy()) throw new Busy();
      return timer.start(action.ms, action.label);
    }
    case "timer-cancel":
      return (deps.timer ?? missing("timer")).cancel();
    case "keepawake-start": {
      const keepAwake = deps.keepAwake ?? missing("keepawake");
      if (!(await (deps.ask ?? NO_QUESTIONS).keepAwake())) throw new Declined();
      return keepAwake.start(action.hours === null ? null : Math.round(action.hours * 3600), action.screens ?? null);
    }
    case "keepawake-stop":
      return (deps.keepAwake ?? missing("keepawake")).stop();
    case "note-append":
      await deps.appendNote(action.text);
      return revealAfter(deps, "note");
    case "countdown-add":
      await deps.addCountdown(countdownEvent(action, deps.randomId()));
      return revealAfter(deps, "countdown");
    case "launcher-open":
      return (deps.launcher ?? missing("launcher")).open(action.app, async (name) => {
        if (!(await (deps.ask ?? NO_QUESTIONS).launch(name))) throw new Declined();
        return true;
      });
    case "catalog-open":
      deps.dispatch("trovane:open-catalog", { id: action.id });
      return;
    case "feed-add":
      deps.dispatch("trovane:feed-add", action);
      return;
  }
}

async function revealAfter(deps: DeepLinkDeps, widget: string): Promise<void> {
  await deps.reveal(widget).catch((error: unknown) => deps.log.warn(`no pude enfocar ${widget}: ${errorText(error)}`));
}

// One link, start to end; never rejects.
export async function handleDeepLink(link: string, deps: DeepLinkDeps): Promise<void> {
  const shown = redactLink(link);
  const action = parseDeepLink(link);
  if (action === null) {
    deps.log.info(`${shown} → no rutea a ninguna acción (ignorado)`);
    deps.dispatch("trovane:dead-link", "no-route" satisfies DeadLinkReason);
    return;
  }
  deps.log.info(`${shown} → ${action.kind}`);
  try {
    await perform(action, deps);
  } catch (error) {
    if (error instanceof Declined) {
      deps.log.info(`${action.kind}: el usuario no lo aceptó`);
      return;
    }
    if (error instanceof Busy) {
      deps.log.info(`${action.kind} ignorado: hay un timer corriendo o sonando sin descartar (un link no pisa estado del usuario)`);
      deps.dispatch("trovane:dead-link", "busy" satisfies DeadLinkReason);
      return;
    }
    deps.log.warn(`${shown} → la acción falló: ${errorText(error)}`);
    deps.dispatch("trovane:dead-link", "failed" satisfies DeadLinkReason);
  }
}

interface NoteTab {
  id?: string;
  title?: string;
  text?: string;
  [key: string]: unknown;
}

export interface NoteRecord {
  tabs?: NoteTab[];
  active?: string;
  [key: string]: unknown;
}

// The active tab's text, trailing white space removed, a line feed, then the text.
export function withAppendedNote(record: NoteRecord, text: string, newId: string): NoteRecord {
  const tabs = Array.isArray(record.tabs) ? record.tabs : [];
  const index = Math.max(
    0,
    tabs.findIndex((tab) => tab.id === record.active),
  );
  if (tabs.length === 0) return { ...record, tabs: [{ id: newId, title: "", text }], active: newId };
  const old = (tabs[index]?.text ?? "").trimEnd();
  const next = tabs.map((tab, i) => (i === index ? { ...tab, text: old === "" ? text : `${old}\n${text}` } : tab));
  return { ...record, tabs: next };
}

export interface CountdownRecord {
  version?: number;
  items?: CountdownEvent[];
  [key: string]: unknown;
}

export function withCountdown(record: CountdownRecord, event: CountdownEvent): CountdownRecord {
  const items = Array.isArray(record.items) ? record.items : [];
  if (items.length >= COUNTDOWN_MAX_EVENTS) throw new Error(`el Countdown ya tiene ${items.length} eventos: un deep link no agrega más`);
  return { ...record, items: [...items, event] };
}

export interface DeepLinkWindow {
  reveal(widget: string): Promise<void>;
  services?: Pick<DeepLinkDeps, "timer" | "keepAwake" | "launcher" | "ask">;
}

function windowDeps(shell: DeepLinkWindow): DeepLinkDeps {
  return {
    ...shell.services,
    // Through the widgets' own handles, so their open panels show the change.
    appendNote: (text) => noteData().mutate((value) => withAppendedNote(value, text, crypto.randomUUID()) as NoteData),
    addCountdown: (event) => countdownData().mutate((value) => withCountdown(value, event) as CountdownData),
    randomId: () => crypto.randomUUID(),
    dispatch: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    reveal: shell.reveal,
    log: moduleLogger("deeplink"),
  };
}

// Subscribes to "deep-link" first, then takes the queue, so no link falls
// between them; every link is performed on its own as it arrives.
export function receiveDeepLinks(shell: DeepLinkWindow): () => void {
  const deps = windowDeps(shell);
  const unlisten = listen<string>("deep-link", (event) => {
    if (typeof event.payload === "string") void handleDeepLink(event.payload, deps);
  });
  unlisten
    .then(() => takePendingDeepLinks().catch(() => [] as string[]))
    .then((links) => {
      if (links.length === 0) return;
      deps.log.info(`arranque en frío: ${links.length} link(s) en cola`);
      for (const link of links) void handleDeepLink(link, deps);
    })
    .catch((error: unknown) => deps.log.warn(`deep-link: ${describeError(error)}`));
  return () => safeUnlisten(unlisten);
}
