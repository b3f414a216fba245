// The transfers in and out: the table and the events that move it, what a finished one leaves, and the answers to an arrival.
import { useEffect, useRef, useState, type RefObject } from "react";
import { LAN_EVENTS, lanAcceptFile, lanSaveImage, lanTransfers, type LanDone, type LanProgress, type LanVerdict } from "../../commands/lan";
import { listen, writeText } from "../../host";
import { now } from "../../lib/clock";
import { safeUnlisten } from "../../log/safe-unlisten";
import { notify } from "../notif-history";
import type { LanService } from "./lan-service";
import type { Lifetime } from "./lifetime";
import {
  addOutcome,
  baseName,
  COPIED_OUTCOME_MS,
  DEFAULT_IMAGE_NAME,
  FILE_SENT_BADGE_MS,
  incomingOutcome,
  onProgress,
  onVerdict,
  transfersFrom,
  type Outcome,
  type SendState,
  type TransferEntry,
  type Translate,
  withoutSentBadge,
} from "./model";

export interface Transfers {
  transfers: Map<string, TransferEntry>;
  outcomes: Outcome[];
  addOutcome(outcome: Outcome): void;
  dismissOutcome(id: string): void;
  // Each peer's send button state, by peer id.
  sendStates: Map<string, SendState>;
  setPeerState(id: string, state: SendState | null): void;
  clearSent(peerId: string): void;
  // The peer and file of each file sent, by transfer id, until it is done.
  transferNames: RefObject<Map<string, { peer: string; file: string }>>;
  sendError: { name: string; raw: string } | null;
  setSendError(error: { name: string; raw: string } | null): void;
  acceptIncoming(): void;
  rejectIncoming(): void;
  answerProposal(id: string, accept: boolean): void;
}

// `visible` and `t` are read when a file arrives, to tell a hidden panel's user.
export function useTransfers({ mounted, later }: Lifetime, { incoming, setIncoming }: LanService, visible: boolean, t: Translate): Transfers {
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const tRef = useRef(t);
  tRef.current = t;
  const [sendStates, setSendStates] = useState<Map<string, SendState>>(() => new Map());
  const transferNames = useRef(new Map<string, { peer: string; file: string }>());
  const [transfers, setTransfers] = useState<Map<string, TransferEntry>>(() => new Map());
  const [outcomes, setOutcomes] = useState<Outcome[]>([]);
  const [sendError, setSendError] = useState<{ name: string; raw: string } | null>(null);

  // The transfer table and its events, for as long as the panel exists.
  useEffect(() => {
    let live = true;
    lanTransfers().then(
      (list) => {
        if (live) setTransfers((current) => new Map([...transfersFrom(list), ...current]));
      },
      () => undefined,
    );
    const progress = listen<LanProgress>(LAN_EVENTS.progress, (event) => {
      if (!live) return;
      const sent = transferNames.current.get(event.payload.id)?.file;
      setTransfers((current) => onProgress(current, event.payload, sent));
    });
    const verdict = listen<LanVerdict>(LAN_EVENTS.verdict, (event) => {
      if (!live) return;
      setIncoming((current) => (current?.kind === "file" && current.id === event.payload.id ? null : current));
      setTransfers((current) => onVerdict(current, event.payload));
    });
    const done = listen<LanDone>(LAN_EVENTS.done, (event) => {
      if (!live) return;
      const { id, dir, error } = event.payload;
      setTransfers((current) => {
        const next = new Map(current);
        next.delete(id);
        return next;
      });
      setIncoming((current) => (current?.kind === "file" && current.id === id ? null : current));
      if (dir === "in") {
        const outcome = incomingOutcome(event.payload);
        if (outcome !== null) setOutcomes((current) => addOutcome(current, outcome));
        if (outcome?.kind === "saved" && !visibleRef.current)
          void notify("sendto", tRef.current("sendto.notifSavedTitle"), outcome.filename).catch(() => undefined);
        return;
      }
      const names = transferNames.current.get(id);
      transferNames.current.delete(id);
      if (error !== undefined) setSendError({ name: names?.peer ?? "", raw: error });
      else if (names !== undefined)
        setOutcomes((current) => addOutcome(current, { kind: "sent", id, name: names.peer, what: "file", filename: baseName(names.file) }));
      let peerId: string | null = null;
      setSendStates((current) => {
        const next = new Map(current);
        for (const [key, state] of current) {
          if (state.kind === "file" && state.id === id) {
            peerId = key;
            next.set(key, error !== undefined ? { kind: "error", error } : { kind: "sent" });
          }
        }
        return next;
      });
      if (error === undefined) {
        later(FILE_SENT_BADGE_MS, () => {
          if (peerId === null) return;
          const key = peerId;
          setSendStates((current) => withoutSentBadge(current, key));
        });
      }
    });
    return () => {
      live = false;
      safeUnlisten(progress);
      safeUnlisten(verdict);
      safeUnlisten(done);
    };
  }, [later, setIncoming]);

  const setPeerState = (id: string, state: SendState | null) =>
    setSendStates((current) => {
      const next = new Map(current);
      if (state === null) next.delete(id);
      else next.set(id, state);
      return next;
    });

  // Takes a peer's "sent" badge down; any later state stays.
  const clearSent = (peerId: string) => setSendStates((current) => withoutSentBadge(current, peerId));

  const addTimedOutcome = (outcome: Outcome) => setOutcomes((current) => addOutcome(current, outcome));
  const dismissOutcome = (id: string) => setOutcomes((current) => current.filter((outcome) => outcome.id !== id));

  const acceptIncoming = () => {
    const item = incoming;
    if (item === null) return;
    setIncoming(null);
    if (item.kind === "file") {
      setTransfers((current) => new Map(current).set(item.id, { dir: "in", filename: item.filename, done: 0, total: item.size, state: "transferring" }));
      void lanAcceptFile(item.id, true).catch(() => undefined);
    } else if (item.kind === "text") {
      writeText(item.text).then(
        () => {
          if (!mounted.current) return;
          const id = `copied-${now()}`;
          addTimedOutcome({ kind: "copied", id });
          later(COPIED_OUTCOME_MS, () => dismissOutcome(id));
        },
        () => undefined,
      );
    } else {
      lanSaveImage(item.filename !== "" ? item.filename : DEFAULT_IMAGE_NAME, item.dataUrl).then(
        (path) => {
          if (mounted.current) addTimedOutcome({ kind: "saved", id: `saved-${now()}`, filename: baseName(path), path });
        },
        () => undefined,
      );
    }
  };

  const rejectIncoming = () => {
    const item = incoming;
    setIncoming(null);
    if (item?.kind === "file") void lanAcceptFile(item.id, false).catch(() => undefined);
  };

  const answerProposal = (id: string, accept: boolean) => {
    if (accept)
      setTransfers((current) => {
        const entry = current.get(id);
        return entry === undefined ? current : new Map(current).set(id, { ...entry, state: "transferring" });
      });
    void lanAcceptFile(id, accept).catch(() => undefined);
  };

  return {
    transfers,
    outcomes,
    addOutcome: addTimedOutcome,
    dismissOutcome,
    sendStates,
    setPeerState,
    clearSent,
    transferNames,
    sendError,
    setSendError,
    acceptIncoming,
    rejectIncoming,
    answerProposal,
  };
}
