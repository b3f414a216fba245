import { Check, Copy, Eye, EyeOff, File, Loader, MonitorSmartphone, Paperclip, RefreshCw, Send, ShieldAlert, X } from "../../ui/lucide";
import { useCallback, useEffect, useMemo, useRef, useState, type ClipboardEvent as ReactClipboardEvent } from "react";
import { openPath } from "../../commands/config";
import { fileInfo, pickFile } from "../../commands/files";
import {
  LAN_EVENTS,
  lanAcceptFile,
  lanCancel,
  lanDefaultName,
  lanFirewallGrant,
  lanFirewallStatus,
  lanPairingCode,
  lanSaveImage,
  lanSend,
  lanSendFile,
  lanSetPairingCode,
  lanStart,
  lanStop,
  lanTransfers,
  type FirewallStatus,
  type LanConnectionError,
  type LanDone,
  type LanIncoming,
  type LanPeer,
  type LanProgress,
  type LanVerdict,
} from "../../commands/lan";
import { listen, writeText } from "../../host";
import { onDragDropEvent } from "../../host/drag-drop";
import { useI18n } from "../../i18n";
import { clock, now, type TimerHandle } from "../../lib/clock";
import { safeUnlisten } from "../../log/safe-unlisten";
import { usePopoverShown } from "../popover-shown";
import { EmptyState } from "../../ui";
import { notify } from "../notif-history";
import { Activity } from "./Activity";
import {
  addOutcome,
  baseName,
  attachmentFor,
  canSend,
  COPIED_OUTCOME_MS,
  cryptoRandom,
  customName,
  DEFAULT_IMAGE_NAME,
  editedName,
  FILE_SENT_BADGE_MS,
  formatSize,
  generateCode,
  incomingOutcome,
  lanErrorText,
  onProgress,
  onVerdict,
  PEER_PRUNE_MS,
  peerButton,
  prunePeers,
  SENT_BADGE_MS,
  shouldRun,
  sortedPeers,
  transfersFrom,
  type Attachment,
  type Outcome,
  type SeenPeer,
  type SendState,
  type TransferEntry,
} from "./model";
import { ATTACH_EVENT, takePendingAttachment } from "./pending";
import { copySecret } from "./secret-copy";
import { sendToStore } from "./store";
import "./sendto.css";

const ICON = 13;

function errorOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

export default function SendToPanel() {
  const { t, locale } = useI18n();
  const errorText = useCallback((raw: string) => lanErrorText(raw, t), [t]);
  const stored = sendToStore.use();
  const storeReady = sendToStore.ready();
  const visible = usePopoverShown();
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const tRef = useRef(t);
  tRef.current = t;

  const [enabled, setEnabled] = useState(false);
  // The name field while it is being edited.
  const [nameEdit, setNameEdit] = useState<string | null>(null);
  // The pairing code as the secrets layer keeps it; null until it answered.
  const [code, setCode] = useState<string | null>(null);
  const [codeField, setCodeField] = useState("");
  const [codeShown, setCodeShown] = useState(false);
  const [codeCopied, setCodeCopied] = useState(false);
  const [codeError, setCodeError] = useState<string | null>(null);
  const [peers, setPeers] = useState<Map<string, SeenPeer>>(() => new Map());
  const [text, setText] = useState("");
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  const [attachError, setAttachError] = useState<string | null>(null);
  const [sendStates, setSendStates] = useState<Map<string, SendState>>(() => new Map());
  const transferNames = useRef(new Map<string, { peer: string; file: string }>());
  const [transfers, setTransfers] = useState<Map<string, TransferEntry>>(() => new Map());
  const [incoming, setIncoming] = useState<LanIncoming | null>(null);
  const [outcomes, setOutcomes] = useState<Outcome[]>([]);
  const [sendError, setSendError] = useState<{ name: string; raw: string } | null>(null);
  const [peerError, setPeerError] = useState<{ host: string; raw: string } | null>(null);
  const [startError, setStartError] = useState<string | null>(null);
  const [firewall, setFirewall] = useState<FirewallStatus | null>(null);
  const [firewallAllowed, setFirewallAllowed] = useState(false);
  const [granting, setGranting] = useState(false);
  const [firewallError, setFirewallError] = useState<string | null>(null);
  const mounted = useRef(true);
  const timers = useRef(new Set<TimerHandle>());

  const later = useCallback((ms: number, run: () => void) => {
    const timer = clock().setTimeout(() => {
      timers.current.delete(timer);
      if (mounted.current) run();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const timer of pending) clock().clearTimeout(timer);
    };
  }, []);

  // The device name: the user's own, else the back end's default.
  const own = storeReady ? customName(stored.deviceName, stored.deviceNameCustomized) : null;
  const [defaultName, setDefaultName] = useState("");
  const deviceName = own ?? defaultName;
  useEffect(() => {
    if (!storeReady || own !== null) return;
    let live = true;
    lanDefaultName().then(
      (name) => {
        if (!live) return;
        setDefaultName(name);
        if (name !== sendToStore.get().deviceName) void sendToStore.set({ deviceName: name });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [storeReady, own]);

  // The pairing code, from the secrets layer (one is made the first time).
  useEffect(() => {
    let live = true;
    lanPairingCode().then(
      (kept) => {
        if (!live) return;
        setCode(kept);
        setCodeField(kept);
      },
      (error) => {
        if (!live) return;
        setCodeError(errorOf(error));
        setCode("");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const keepCode = (next: string) => {
    setCode(next);
    setCodeField(next);
    setCodeError(null);
    lanSetPairingCode(next).then(
      () => undefined,
      () => {
        if (mounted.current) setCodeError(t("sendto.codeSaveFailed"));
      },
    );
  };

  const commitName = () => {
    const name = editedName(nameEdit ?? deviceName, deviceName);
    setNameEdit(null);
    if (name !== null) void sendToStore.set({ deviceName: name, deviceNameCustomized: true });
  };

  const commitCode = () => {
    const trimmed = codeField.trim();
    setCodeField(trimmed);
    if (code !== null && trimmed !== code) keepCode(trimmed);
  };

  const copyCode = () => {
    if (code === null || code === "") return;
    copySecret(code).then(
      () => {
        if (!mounted.current) return;
        setCodeCopied(true);
        later(1_500, () => setCodeCopied(false));
      },
      () => undefined,
    );
  };

  const running = shouldRun(enabled, deviceName, visible) && code !== null;

  // The service, its three listeners and the peer pruning, for one run.
  useEffect(() => {
    if (!running || code === null) return;
    let live = true;
    lanStart(deviceName, code).catch((error: unknown) => {
      if (live) setStartError(errorOf(error));
    });
    const peer = listen<LanPeer>(LAN_EVENTS.peer, (event) => {
      if (!live) return;
      const seen: SeenPeer = { ...event.payload, seenAt: now() };
      setPeers((current) => new Map(current).set(seen.id, seen));
    });
    const arrived = listen<LanIncoming>(LAN_EVENTS.incoming, (event) => {
      if (live) setIncoming(event.payload);
    });
    const refused = listen<LanConnectionError>(LAN_EVENTS.error, (event) => {
      if (live) setPeerError({ host: event.payload.host, raw: event.payload.error });
    });
    const prune = clock().setInterval(() => {
      if (live) setPeers((current) => prunePeers(current, now()));
    }, PEER_PRUNE_MS);
    return () => {
      live = false;
      safeUnlisten(peer);
      safeUnlisten(arrived);
      safeUnlisten(refused);
      clock().clearInterval(prune);
      void lanStop().catch(() => undefined);
      // The next run starts with nobody seen and no start error.
      setPeers(new Map());
      setStartError(null);
    };
  }, [running, deviceName, code]);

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
          setSendStates((current) => {
            if (current.get(key)?.kind !== "sent") return current;
            const next = new Map(current);
            next.delete(key);
            return next;
          });
        });
      }
    });
    return () => {
      live = false;
      safeUnlisten(progress);
      safeUnlisten(verdict);
      safeUnlisten(done);
    };
  }, [later]);

  // The firewall's answer, asked each time the panel starts to need it.
  const firewallWanted = enabled && visible && !firewallAllowed;
  useEffect(() => {
    if (!firewallWanted) return;
    let live = true;
    lanFirewallStatus().then(
      (status) => {
        if (!live) return;
        setFirewall(status);
        if (status.allowed) setFirewallAllowed(true);
        setFirewallError(null);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [firewallWanted]);

  const grantFirewall = () => {
    setGranting(true);
    setFirewallError(null);
    lanFirewallGrant()
      .then(
        (granted) => {
          if (!mounted.current) return;
          if (granted) {
            setFirewallAllowed(true);
            setFirewall((current) => (current === null ? current : { ...current, allowed: true }));
          } else setFirewallError(t("sendto.fwFailed"));
        },
        (error: unknown) => {
          if (!mounted.current) return;
          const message = errorOf(error);
          setFirewallError(message.includes("cancelled") ? t("sendto.fwCancelled") : message);
        },
      )
      .finally(() => {
        if (mounted.current) setGranting(false);
      });
  };

  // Answers the attachment made, or null when the path cannot be attached.
  const attachPath = (path: string): Promise<Attachment | null> => {
    setAttachError(null);
    return fileInfo(path, false).then(
      (info) => {
        if (!mounted.current) return null;
        const result = attachmentFor(path, info, t);
        if ("error" in result) {
          setAttachError(result.error);
          return null;
        }
        setAttachment(result);
        return result;
      },
      (error: unknown) => {
        if (mounted.current) setAttachError(errorOf(error));
        return null;
      },
    );
  };
  const attachRef = useRef(attachPath);
  attachRef.current = attachPath;

  // Paths from the agent action, a drop on the window or the picker.
  useEffect(() => {
    const pending = takePendingAttachment();
    if (pending !== null) void Promise.resolve().then(() => attachRef.current(pending));
    const onAttach = (event: Event) => {
      const path = (event as CustomEvent<unknown>).detail;
      takePendingAttachment();
      if (typeof path === "string" && path !== "") attachRef.current(path);
    };
    window.addEventListener(ATTACH_EVENT, onAttach);
    // A file dropped on a peer's row is attached and sent to that peer.
    const stopDrops = onDragDropEvent((event) => {
      const first = event.type === "drop" ? event.paths[0] : undefined;
      if (first === undefined || event.type !== "drop") return;
      const ratio = window.devicePixelRatio || 1;
      const target = document.elementFromPoint(event.position.x / ratio, event.position.y / ratio);
      const peerId = target?.closest<HTMLElement>("[data-peer-id]")?.dataset.peerId;
      void attachRef.current(first).then((attached) => {
        if (attached !== null && peerId !== undefined) sendRef.current(peerId, attached);
      });
    });
    return () => {
      window.removeEventListener(ATTACH_EVENT, onAttach);
      stopDrops();
    };
  }, []);

  const pickAttachment = () => {
    setAttachError(null);
    pickFile(null).then(
      (path) => {
        if (path !== null && mounted.current) attachPath(path);
      },
      (error: unknown) => {
        if (mounted.current) setAttachError(errorOf(error));
      },
    );
  };

  const onPaste = (event: ReactClipboardEvent<HTMLElement>) => {
    const items = [...(event.clipboardData?.items ?? [])];
    const image = items.find((item) => item.type.startsWith("image/"));
    const file = image?.getAsFile() ?? null;
    if (file === null) return;
    event.preventDefault();
    readDataUrl(file).then(
      (dataUrl) => {
        if (mounted.current) setAttachment({ kind: "image", dataUrl, filename: file.name !== "" ? file.name : DEFAULT_IMAGE_NAME });
      },
      () => undefined,
    );
  };

  const setPeerState = (id: string, state: SendState | null) =>
    setSendStates((current) => {
      const next = new Map(current);
      if (state === null) next.delete(id);
      else next.set(id, state);
      return next;
    });

  const sendTo = (peer: LanPeer, content: Attachment | null = attachment) => {
    if (!canSend(content, text)) return;
    setSendError(null);
    setPeerState(peer.id, { kind: "sending" });
    const fail = (error: unknown) => {
      if (!mounted.current) return;
      const raw = errorOf(error);
      setPeerState(peer.id, { kind: "error", error: raw });
      setSendError({ name: peer.name, raw });
    };
    const sharedCode = code ?? undefined;
    if (content?.kind === "file") {
      const file = content;
      lanSendFile({ name: deviceName, host: peer.host, port: peer.port, path: file.path, code: sharedCode }).then((id) => {
        if (!mounted.current) return;
        transferNames.current.set(id, { peer: peer.name, file: file.filename });
        setPeerState(peer.id, { kind: "file", id });
      }, fail);
      return;
    }
    const request =
      content?.kind === "image"
        ? lanSend({
            kind: "image",
            name: deviceName,
            host: peer.host,
            port: peer.port,
            filename: content.filename,
            payload: content.dataUrl,
            code: sharedCode,
          })
        : lanSend({ kind: "text", name: deviceName, host: peer.host, port: peer.port, payload: text, code: sharedCode });
    request.then(() => {
      if (!mounted.current) return;
      setPeerState(peer.id, { kind: "sent" });
      const what = content?.kind === "image" ? "image" : "text";
      setOutcomes((current) => addOutcome(current, { kind: "sent", id: `sent-${peer.id}-${now()}`, name: peer.name, what }));
      later(SENT_BADGE_MS, () =>
        setSendStates((current) => {
          if (current.get(peer.id)?.kind !== "sent") return current;
          const next = new Map(current);
          next.delete(peer.id);
          return next;
        }),
      );
    }, fail);
  };

  // The drop handler reaches the latest peers and send through this.
  const sendRef = useRef((peerId: string, content: Attachment) => {
    void peerId;
    void content;
  });
  sendRef.current = (peerId, content) => {
    const peer = peers.get(peerId);
    if (peer === undefined || !peer.compatible || sendStates.get(peerId)?.kind === "sending" || sendStates.get(peerId)?.kind === "file") return;
    sendTo(peer, content);
  };

  const addTimedOutcome = (outcome: Outcome) => setOutcomes((current) => addOutcome(current, outcome));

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
          later(COPIED_OUTCOME_MS, () => setOutcomes((current) => current.filter((outcome) => outcome.id !== id)));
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

  const activity = (
    <Activity
      t={t}
      errorText={errorText}
      incoming={incoming}
      transfers={transfers}
      outcomes={outcomes}
      sendError={sendError}
      peerError={peerError}
      onAcceptIncoming={acceptIncoming}
      onRejectIncoming={rejectIncoming}
      onProposal={answerProposal}
      onCancel={(id) => void lanCancel(id).catch(() => undefined)}
      onReveal={(path) => void openPath(path).catch(() => undefined)}
      onDismissOutcome={(id) => setOutcomes((current) => current.filter((outcome) => outcome.id !== id))}
      onDismissSendError={() => setSendError(null)}
      onDismissPeerError={() => setPeerError(null)}
    />
  );

  const attachmentCard = attachment !== null && (
    <div className="st-attachment" data-attachment={attachment.kind}>
      {attachment.kind === "image" ? <img className="st-thumb-small" src={attachment.dataUrl} alt="" /> : <File size={16} aria-hidden="true" />}
      <span className="st-ellipsis st-grow">{attachment.filename}</span>
      {attachment.kind === "file" && <span className="st-muted">{formatSize(attachment.size)}</span>}
      <button
        type="button"
        className="st-icon-button"
        data-action="remove-attachment"
        title={t("sendto.removeAttachment")}
        aria-label={t("sendto.removeAttachment")}
        onClick={() => setAttachment(null)}
      >
        <X size={ICON} aria-hidden="true" />
      </button>
    </div>
  );

  const peerList = useMemo(() => sortedPeers(peers, locale), [peers, locale]);

  if (storeReady && !enabled) {
    return (
      <div className="sendto" data-view="enable">
        {activity}
        {attachmentCard !== false && (
          <>
            {attachmentCard}
            <p className="st-muted">{t("sendto.enablePending")}</p>
          </>
        )}
        <div className="st-card st-enable">
          <MonitorSmartphone size={26} aria-hidden="true" />
          <p className="st-card-title">{t("sendto.enableTitle")}</p>
          <p>{t("sendto.enableBody")}</p>
          <button type="button" className="button-primary" data-action="enable" onClick={() => setEnabled(true)}>
            {t("sendto.enableButton")}
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="sendto" data-view="main" onPaste={onPaste}>
      {activity}
      <label className="st-field">
        <span className="st-label">{t("sendto.thisDevice")}</span>
        <input
          type="text"
          data-field="name"
          value={nameEdit ?? deviceName}
          placeholder={t("sendto.namePlaceholder")}
          onChange={(event) => setNameEdit(event.target.value)}
          onBlur={commitName}
          onKeyDown={(event) => {
            if (event.key === "Enter") event.currentTarget.blur();
          }}
        />
      </label>
      <div className="st-field">
        <label className="st-label" htmlFor="sendto-code">
          {t("sendto.codeLabel")}
        </label>
        <div className="st-code-row">
          <input
            id="sendto-code"
            type={codeShown ? "text" : "password"}
            autoComplete="off"
            spellCheck={false}
            data-field="code"
            value={codeField}
            disabled={code === null}
            placeholder={t("sendto.codePlaceholder")}
            onChange={(event) => setCodeField(event.target.value)}
            onBlur={commitCode}
            onKeyDown={(event) => {
              if (event.key === "Enter") event.currentTarget.blur();
            }}
          />
          <button
            type="button"
            className="st-icon-button"
            data-action="reveal-code"
            title={t(codeShown ? "sendto.hideCode" : "sendto.showCode")}
            aria-label={t(codeShown ? "sendto.hideCode" : "sendto.showCode")}
            aria-pressed={codeShown}
            onClick={() => setCodeShown((shown) => !shown)}
          >
            {codeShown ? <EyeOff size={ICON} aria-hidden="true" /> : <Eye size={ICON} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="st-icon-button"
            data-action="copy-code"
            title={t(codeCopied ? "sendto.codeCopied" : "sendto.copyCode")}
            aria-label={t("sendto.copyCode")}
            disabled={code === null || code === ""}
            onClick={copyCode}
          >
            {codeCopied ? <Check size={ICON} aria-hidden="true" /> : <Copy size={ICON} aria-hidden="true" />}
          </button>
          <button
            type="button"
            className="st-icon-button"
            data-action="generate-code"
            title={t("sendto.generateCode")}
            aria-label={t("sendto.generateCode")}
            disabled={code === null}
            onClick={() => keepCode(generateCode(cryptoRandom))}
          >
            <RefreshCw size={ICON} aria-hidden="true" />
          </button>
        </div>
        <p className="st-hint">{t("sendto.codeHint")}</p>
        {codeError !== null && <p className="st-error-text">{codeError}</p>}
      </div>
      {attachment !== null ? (
        attachmentCard
      ) : (
        <textarea
          className="st-text"
          data-field="text"
          value={text}
          placeholder={t("sendto.textPlaceholder")}
          rows={3}
          onChange={(event) => setText(event.target.value)}
        />
      )}
      <div>
        <button type="button" className="button" data-action="attach" title={t("sendto.attachTitle")} disabled={attachment !== null} onClick={pickAttachment}>
          <Paperclip size={ICON} aria-hidden="true" /> {t("sendto.attach")}
        </button>
        {attachError !== null && <p className="st-error-text">{attachError}</p>}
      </div>
      {startError !== null ? (
        <div className="st-card st-error" data-card="start-failed">
          <p className="st-card-title">{t("sendto.startFailedTitle")}</p>
          <p>{t("sendto.startFailedBody")}</p>
          <p className="st-mono">{startError}</p>
        </div>
      ) : (
        firewall !== null &&
        firewall.supported &&
        !firewall.allowed && (
          <div className="st-card st-firewall" data-card="firewall">
            <p className="st-card-title">
              <ShieldAlert size={ICON} aria-hidden="true" /> {t("sendto.fwTitle")}
            </p>
            <p>{t("sendto.fwBody")}</p>
            <button type="button" className="button-primary" data-action="grant-firewall" disabled={granting} onClick={grantFirewall}>
              {granting ? (
                <>
                  <Loader className="st-spin" size={ICON} aria-hidden="true" /> {t("sendto.fwFixing")}
                </>
              ) : (
                t("sendto.fwButton")
              )}
            </button>
            {firewallError !== null && (
              <>
                <p className="st-error-text">{firewallError}</p>
                <p className="st-mono">{firewall.exe}</p>
              </>
            )}
          </div>
        )
      )}
      <p className="st-peers-title">
        {t("sendto.peersTitle")} <span className="st-scanning" title={t("sendto.scanning")} aria-label={t("sendto.scanning")} />
      </p>
      {peerList.length === 0 ? (
        <EmptyState module="sendto" title={t("sendto.noPeers")} />
      ) : (
        <ul className="st-peers">
          {peerList.map((peer) => {
            const state = sendStates.get(peer.id);
            const button = peerButton(peer, state, attachment, text, t, errorText);
            return (
              <li key={peer.id} className="st-peer" data-peer={peer.name} data-peer-id={peer.id}>
                <div className="st-grow st-peer-text">
                  <span className="st-ellipsis st-peer-name">{peer.name}</span>
                  <span className="st-muted st-mono">
                    {peer.host}
                    {!peer.compatible && ` · ${t("sendto.peerOutdatedBadge")}`}
                  </span>
                </div>
                {state?.kind === "file" ? (
                  <span className="st-muted" data-state="sending-file">
                    <Loader className="st-spin" size={ICON} aria-hidden="true" /> {t("sendto.sendingTo", { name: peer.name })}
                  </span>
                ) : (
                  <button type="button" className="button" data-action="send" title={button.tooltip} disabled={button.disabled} onClick={() => sendTo(peer)}>
                    {state?.kind === "sending" ? (
                      <Loader className="st-spin" size={ICON} aria-hidden="true" />
                    ) : state?.kind === "sent" ? (
                      <Check size={ICON} aria-hidden="true" />
                    ) : (
                      <Send size={ICON} aria-hidden="true" />
                    )}{" "}
                    {t(button.label)}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
