import { AlertTriangle, Check, File, FolderOpen, X } from "../../ui/lucide";
import type { LanIncoming } from "../../commands/lan";
import { activityLists, baseName, formatSize, progressPercent, type Outcome, type Transfers, type Translate } from "./model";

// The top of the panel: what arrived, offers left pending, transfers under
// way, the last outcomes and the two error cards. It keeps no state.

export interface ActivityProps {
  t: Translate;
  errorText: (raw: string) => string;
  incoming: LanIncoming | null;
  transfers: Transfers;
  outcomes: readonly Outcome[];
  sendError: { name: string; raw: string } | null;
  peerError: { host: string; raw: string } | null;
  onAcceptIncoming(): void;
  onRejectIncoming(): void;
  onProposal(id: string, accept: boolean): void;
  onCancel(id: string): void;
  onReveal(path: string): void;
  onDismissOutcome(id: string): void;
  onDismissSendError(): void;
  onDismissPeerError(): void;
}

function sentText(t: Translate, outcome: Extract<Outcome, { kind: "sent" }>): string {
  if (outcome.what === "file") return t("sendto.fileSentTo", { file: outcome.filename ?? "", name: outcome.name });
  return t(outcome.what === "image" ? "sendto.imageSentTo" : "sendto.textSentTo", { name: outcome.name });
}

function IncomingCard({ t, item, onAccept, onReject }: { t: Translate; item: LanIncoming; onAccept(): void; onReject(): void }) {
  const line = item.kind === "file" ? "sendto.incomingFile" : item.kind === "image" ? "sendto.incomingImage" : "sendto.incomingText";
  const accept = item.kind === "text" ? "sendto.copy" : item.kind === "file" ? "sendto.receive" : "sendto.save";
  return (
    <div className="st-card st-incoming" data-incoming={item.kind}>
      {item.kind === "image" && <img className="st-thumb" src={item.dataUrl} alt={item.filename} />}
      <p className="st-card-title">{t(line, { name: item.from })}</p>
      <p className="st-unverified" data-host={item.host}>
        {t("sendto.unverified", { host: item.host })}
      </p>
      {item.kind === "text" && <pre className="st-preview">{item.text}</pre>}
      {item.kind === "file" && (
        <p className="st-file">
          <File size={13} aria-hidden="true" /> <span className="st-ellipsis">{item.filename}</span> <span className="st-muted">{formatSize(item.size)}</span>
        </p>
      )}
      <div className="st-actions">
        <button type="button" className="button-primary" data-action="accept" onClick={onAccept}>
          {t(accept)}
        </button>
        <button type="button" className="button" data-action="reject" onClick={onReject}>
          {t(item.kind === "text" ? "sendto.discard" : "sendto.reject")}
        </button>
      </div>
    </div>
  );
}

export function Activity(props: ActivityProps) {
  const { t, incoming, transfers, outcomes, sendError, peerError } = props;
  const { proposals, moving } = activityLists(transfers, incoming?.kind === "file" ? incoming.id : null);
  const empty = incoming === null && proposals.length === 0 && moving.length === 0 && outcomes.length === 0 && sendError === null && peerError === null;
  if (empty) return null;
  return (
    <div className="st-activity">
      {incoming !== null && <IncomingCard t={t} item={incoming} onAccept={props.onAcceptIncoming} onReject={props.onRejectIncoming} />}
      {proposals.map(([id, entry]) => (
        <div key={id} className="st-card st-proposal" data-transfer={id}>
          <p className="st-card-title">{t("sendto.incomingFileUnknown")}</p>
          <p className="st-file">
            <File size={13} aria-hidden="true" /> <span className="st-ellipsis">{entry.filename}</span>{" "}
            <span className="st-muted">{formatSize(entry.total)}</span>
          </p>
          <div className="st-actions">
            <button type="button" className="button-primary" data-action="accept" onClick={() => props.onProposal(id, true)}>
              {t("sendto.receive")}
            </button>
            <button type="button" className="button" data-action="reject" onClick={() => props.onProposal(id, false)}>
              {t("sendto.reject")}
            </button>
          </div>
        </div>
      ))}
      {moving.map(([id, entry]) => {
        const pct = progressPercent(entry.done, entry.total);
        const label =
          entry.dir === "in" ? t("sendto.receiving", { name: baseName(entry.filename) }) : t("sendto.sendingFileNamed", { file: baseName(entry.filename) });
        return (
          <div key={id} className="st-row st-transfer" data-transfer={id} data-dir={entry.dir}>
            <div className="st-row-head">
              <span className="st-ellipsis">{label}</span>
              <button type="button" className="st-icon-button" title={t("sendto.cancel")} aria-label={t("sendto.cancel")} onClick={() => props.onCancel(id)}>
                <X size={13} aria-hidden="true" />
              </button>
            </div>
            <div className="st-bar" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
              <div className="st-bar-fill" style={{ width: `${pct}%` }} />
            </div>
            <div className="st-muted st-figures">
              <span data-pct>{pct}%</span>
              <span>
                {formatSize(entry.done)} / {formatSize(entry.total)}
              </span>
            </div>
          </div>
        );
      })}
      {outcomes.map((outcome) => (
        <div key={outcome.id} className={`st-row st-outcome st-outcome-${outcome.kind}`} data-outcome={outcome.kind}>
          {outcome.kind === "error" ? <AlertTriangle size={13} aria-hidden="true" /> : <Check size={13} aria-hidden="true" />}
          <span className="st-ellipsis st-grow" title={outcome.kind === "saved" ? outcome.path : undefined}>
            {outcome.kind === "error"
              ? props.errorText(outcome.raw)
              : outcome.kind === "copied"
                ? t("sendto.textCopied")
                : outcome.kind === "sent"
                  ? sentText(t, outcome)
                  : t("sendto.fileSavedNamed", { file: outcome.filename })}
          </span>
          {outcome.kind === "saved" && (
            <button
              type="button"
              className="st-icon-button"
              data-action="reveal"
              title={t("sendto.reveal")}
              aria-label={t("sendto.reveal")}
              onClick={() => props.onReveal(outcome.path)}
            >
              <FolderOpen size={13} aria-hidden="true" />
            </button>
          )}
          <button
            type="button"
            className="st-icon-button"
            data-action="dismiss"
            title={t("sendto.outcomeDismiss")}
            aria-label={t("sendto.outcomeDismiss")}
            onClick={() => props.onDismissOutcome(outcome.id)}
          >
            <X size={13} aria-hidden="true" />
          </button>
        </div>
      ))}
      {sendError !== null && (
        <div className="st-card st-error" data-card="send-error">
          <div className="st-row-head">
            <span className="st-card-title">
              {sendError.name === "" ? t("sendto.sendErrorTitleAny") : t("sendto.sendErrorTitle", { name: sendError.name })}
            </span>
            <button type="button" className="st-icon-button" title={t("sendto.dismiss")} aria-label={t("sendto.dismiss")} onClick={props.onDismissSendError}>
              <X size={13} aria-hidden="true" />
            </button>
          </div>
          <p>{props.errorText(sendError.raw)}</p>
        </div>
      )}
      {peerError !== null && (
        <div className="st-card st-error" data-card="peer-error">
          <div className="st-row-head">
            <span className="st-card-title">{t("sendto.peerErrorTitle")}</span>
            <button type="button" className="st-icon-button" title={t("sendto.dismiss")} aria-label={t("sendto.dismiss")} onClick={props.onDismissPeerError}>
              <X size={13} aria-hidden="true" />
            </button>
          </div>
          <p>{props.errorText(peerError.raw)}</p>
          <p className="st-mono">{peerError.host}</p>
        </div>
      )}
    </div>
  );
}
