import type { LanIncoming, LanPeer, LanTransfer } from "../../commands/lan";

// The Send-to panel's rules as plain functions: sizes, errors in the user's
// words, the pairing code, when the service runs, what can be attached and
// sent, and how the transfer events change the activity block.

export type Translate = (key: string, values?: Record<string, string | number>) => string;

export const PEER_EXPIRY_MS = 12_000;
export const PEER_PRUNE_MS = 4_000;
export const SENT_BADGE_MS = 2_000;
export const FILE_SENT_BADGE_MS = 3_000;
export const COPIED_OUTCOME_MS = 4_000;
export const OUTCOMES_KEPT = 3;
export const MAX_ATTACH_BYTES = 4_294_967_296;
export const DEFAULT_IMAGE_NAME = "imagen.png";
export const CODE_ALPHABET = "ABCDEFGHJKLMNPRSTUVWXYZ";

// The size of the panel's small icons.
export const ICON = 13;

// A failed call's text, whatever it was rejected with.
export function errorOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

const UNITS = ["KB", "MB", "GB", "TB"] as const;

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const rounded = Math.round(value * 10) / 10;
  return `${Number.isInteger(rounded) ? rounded.toFixed(0) : rounded.toFixed(1)} ${UNITS[unit]}`;
}

export function progressPercent(done: number, total: number): number {
  if (!Number.isFinite(done) || !Number.isFinite(total) || total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((done / total) * 100)));
}

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const tail = path.slice(cut + 1);
  return tail === "" ? path : tail;
}

const ERROR_FORM = /^([a-z][a-z0-9_]*)(?::[ \t]*([\s\S]*))?$/;

// The translator answers a key it has no text for unchanged.
export function lanErrorText(raw: string, t: Translate): string {
  const text = raw.trim();
  if (text === "") return t("sendto.err.unknown");
  const match = ERROR_FORM.exec(text);
  if (match === null) return text;
  const key = `sendto.err.${match[1]}`;
  const shown = t(key);
  if (shown === key) return text;
  const detail = (match[2] ?? "").trim();
  return detail === "" ? shown : `${shown} (${detail})`;
}

// `random` answers an integer in [0, bound).
export function generateCode(random: (bound: number) => number): string {
  const letter = () => CODE_ALPHABET.charAt(random(CODE_ALPHABET.length));
  return `${letter()}${letter()}${letter()}-${letter()}${letter()}${letter()}`;
}

export function cryptoRandom(bound: number): number {
  // Values past the last whole run of `bound` are drawn again, so each is as likely.
  const limit = Math.floor(256 / bound) * bound;
  const byte = new Uint8Array(1);
  for (;;) {
    crypto.getRandomValues(byte);
    const value = byte[0] ?? limit;
    if (value < limit) return value % bound;
  }
}

export function shouldRun(enabled: boolean, deviceName: string, visible: boolean): boolean {
  return enabled && deviceName !== "" && visible;
}

// The device name in effect once the store has loaded: the user's own, or
// none (ask the back end for the default).
export function customName(deviceName: string, customized: boolean): string | null {
  return customized && deviceName !== "" ? deviceName : null;
}

// What leaving the name field does: the new name to keep, or null to put
// the field back.
export function editedName(field: string, current: string): string | null {
  const name = field.trim();
  return name !== "" && name !== current ? name : null;
}

export type Attachment = { kind: "file"; path: string; filename: string; size: number } | { kind: "image"; dataUrl: string; filename: string };

export interface PathInfo {
  name: string;
  isDir: boolean;
  size: number;
}

// The attachment a picked or dropped path gives, or the error to show.
export function attachmentFor(path: string, info: PathInfo, t: Translate): Attachment | { error: string } {
  if (info.isDir) return { error: t("sendto.noFolders") };
  if (info.size > MAX_ATTACH_BYTES) return { error: t("sendto.tooBig", { max: formatSize(MAX_ATTACH_BYTES) }) };
  return { kind: "file", path, filename: info.name !== "" ? info.name : baseName(path), size: info.size };
}

export function canSend(attachment: Attachment | null, text: string): boolean {
  return attachment !== null || text.trim() !== "";
}

export type SendState = { kind: "sending" } | { kind: "sent" } | { kind: "error"; error: string } | { kind: "file"; id: string };

// The send states without a peer's "sent" badge, when that is still what it shows.
export function withoutSentBadge(states: Map<string, SendState>, peerId: string): Map<string, SendState> {
  if (states.get(peerId)?.kind !== "sent") return states;
  const next = new Map(states);
  next.delete(peerId);
  return next;
}

export interface PeerButton {
  label: "sendto.sending" | "sendto.sent" | "sendto.retry" | "sendto.send";
  tooltip: string;
  disabled: boolean;
}

export function peerButton(
  peer: LanPeer,
  state: SendState | undefined,
  attachment: Attachment | null,
  text: string,
  t: Translate,
  errorText: (raw: string) => string,
): PeerButton {
  const sendable = canSend(attachment, text);
  const label =
    state?.kind === "sending" ? "sendto.sending" : state?.kind === "sent" ? "sendto.sent" : state?.kind === "error" ? "sendto.retry" : "sendto.send";
  let tooltip: string;
  if (!peer.compatible) tooltip = t("sendto.peerOutdated", { proto: peer.proto });
  else if (state?.kind === "error") tooltip = errorText(state.error);
  else if (sendable) {
    const key = attachment?.kind === "file" ? "sendto.sendFileTo" : attachment?.kind === "image" ? "sendto.sendImageTo" : "sendto.sendTextTo";
    tooltip = t(key, { name: peer.name });
  } else tooltip = t("sendto.sendNothing");
  return { label, tooltip, disabled: !sendable || state?.kind === "sending" || !peer.compatible };
}

export interface SeenPeer extends LanPeer {
  seenAt: number;
}

export function prunePeers(peers: ReadonlyMap<string, SeenPeer>, now: number): Map<string, SeenPeer> {
  return new Map([...peers].filter(([, peer]) => now - peer.seenAt <= PEER_EXPIRY_MS));
}

export function sortedPeers(peers: ReadonlyMap<string, SeenPeer>, locale: string): SeenPeer[] {
  return [...peers.values()].sort((a, b) => a.name.localeCompare(b.name, locale));
}

// The activity block's state.

export type TransferEntry = Omit<LanTransfer, "id">;
export type Transfers = ReadonlyMap<string, TransferEntry>;

// "sent" is the sender's own: a text, an image or a file delivered to a peer.
export type Outcome =
  | { kind: "saved"; id: string; filename: string; path: string }
  | { kind: "copied"; id: string }
  | { kind: "error"; id: string; raw: string }
  | { kind: "sent"; id: string; name: string; what: "text" | "image" | "file"; filename?: string };

export function addOutcome(outcomes: readonly Outcome[], outcome: Outcome): Outcome[] {
  return [outcome, ...outcomes.filter((other) => other.id !== outcome.id)].slice(0, OUTCOMES_KEPT);
}

export function transfersFrom(list: readonly LanTransfer[]): Map<string, TransferEntry> {
  return new Map(list.map(({ id, ...entry }) => [id, entry]));
}

// `sentName`: the file name this panel sent under the id, if it did.
export function onProgress(
  transfers: Transfers,
  event: { id: string; dir: "in" | "out"; done: number; total: number },
  sentName: string | undefined,
): Map<string, TransferEntry> {
  const next = new Map(transfers);
  const filename = transfers.get(event.id)?.filename ?? sentName ?? "";
  next.set(event.id, { dir: event.dir, filename, done: event.done, total: event.total, state: "transferring" });
  return next;
}

export function onVerdict(transfers: Transfers, event: { id: string; accepted: boolean; filename: string; size: number }): Map<string, TransferEntry> {
  const next = new Map(transfers);
  if (!event.accepted) {
    next.delete(event.id);
    return next;
  }
  const existing = transfers.get(event.id);
  next.set(event.id, {
    dir: "in",
    filename: existing?.filename ?? event.filename,
    done: existing?.done ?? 0,
    total: existing !== undefined && existing.total !== 0 ? existing.total : event.size,
    state: "transferring",
  });
  return next;
}

export interface Lists {
  proposals: [string, TransferEntry][];
  moving: [string, TransferEntry][];
}

export function activityLists(transfers: Transfers, incomingId: string | null): Lists {
  const shown = [...transfers].filter(([id]) => id !== incomingId);
  return {
    proposals: shown.filter(([, entry]) => entry.dir === "in" && entry.state === "proposed"),
    moving: shown.filter(([, entry]) => entry.state !== "proposed"),
  };
}

// The outcome an incoming "lan-done" adds, if any.
export function incomingOutcome(event: { id: string; path?: string; error?: string }): Outcome | null {
  if (event.path !== undefined) return { kind: "saved", id: event.id, filename: baseName(event.path), path: event.path };
  if (event.error !== undefined && event.error !== "rejected") return { kind: "error", id: event.id, raw: event.error };
  return null;
}

// The id of the incoming item, for a file offer only.
export function incomingId(item: LanIncoming | null): string | null {
  return item?.kind === "file" ? item.id : null;
}
