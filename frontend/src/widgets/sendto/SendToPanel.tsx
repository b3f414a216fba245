// The Send-to panel: composes the device's identity, the LAN service, the attachment, the peers and the activity above them.
import { MonitorSmartphone, Paperclip } from "../../ui/lucide";
import { useCallback, useMemo, useRef, useState } from "react";
import { openPath } from "../../commands/config";
import { lanCancel } from "../../commands/lan";
import { useI18n } from "../../i18n";
import { usePopoverShown } from "../popover-shown";
import { Activity } from "./Activity";
import { useAttachment } from "./attachment";
import { AttachmentCard } from "./AttachmentCard";
import { useFirewall } from "./firewall";
import { useIdentity } from "./identity";
import { IdentityFields } from "./IdentityFields";
import { useLanService } from "./lan-service";
import { useLifetime } from "./lifetime";
import { ICON, lanErrorText, shouldRun, sortedPeers, type Attachment } from "./model";
import { PeerList } from "./PeerList";
import { useSend } from "./send";
import { ServiceCard } from "./ServiceCard";
import { useTransfers } from "./transfers";
import "./sendto.css";

export default function SendToPanel() {
  const { t, locale } = useI18n();
  const errorText = useCallback((raw: string) => lanErrorText(raw, t), [t]);
  const visible = usePopoverShown();
  const [enabled, setEnabled] = useState(false);
  const [text, setText] = useState("");

  const lifetime = useLifetime();
  const identity = useIdentity(lifetime, t);
  const { deviceName, code } = identity;
  const running = shouldRun(enabled, deviceName, visible) && code !== null;
  const service = useLanService(running, deviceName, code);
  const transfers = useTransfers(lifetime, service, visible, t);
  const firewall = useFirewall(lifetime, enabled && visible, t);
  // The drop handler reaches the latest peers and send through this.
  const sendDropped = useRef<(peerId: string, content: Attachment) => void>(() => undefined);
  const attaching = useAttachment(lifetime, t, sendDropped);
  const { attachment } = attaching;
  const send = useSend(lifetime, identity, transfers, service.peers, attachment, text);
  sendDropped.current = send.sendDropped;

  const activity = (
    <Activity
      t={t}
      errorText={errorText}
      incoming={service.incoming}
      transfers={transfers.transfers}
      outcomes={transfers.outcomes}
      sendError={transfers.sendError}
      peerError={service.peerError}
      onAcceptIncoming={transfers.acceptIncoming}
      onRejectIncoming={transfers.rejectIncoming}
      onProposal={transfers.answerProposal}
      onCancel={(id) => void lanCancel(id).catch(() => undefined)}
      onReveal={(path) => void openPath(path).catch(() => undefined)}
      onDismissOutcome={transfers.dismissOutcome}
      onDismissSendError={() => transfers.setSendError(null)}
      onDismissPeerError={service.dismissPeerError}
    />
  );

  const attachmentCard = attachment !== null && <AttachmentCard t={t} attachment={attachment} onRemove={attaching.remove} />;

  const peerList = useMemo(() => sortedPeers(service.peers, locale), [service.peers, locale]);

  if (identity.storeReady && !enabled) {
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
    <div className="sendto" data-view="main" onPaste={attaching.onPaste}>
      {activity}
      <IdentityFields t={t} identity={identity} />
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
        <button type="button" className="button" data-action="attach" title={t("sendto.attachTitle")} disabled={attachment !== null} onClick={attaching.pick}>
          <Paperclip size={ICON} aria-hidden="true" /> {t("sendto.attach")}
        </button>
        {attaching.error !== null && <p className="st-error-text">{attaching.error}</p>}
      </div>
      <ServiceCard t={t} startError={service.startError} firewall={firewall} />
      <PeerList t={t} errorText={errorText} peers={peerList} sendStates={transfers.sendStates} attachment={attachment} text={text} onSend={send.sendTo} />
    </div>
  );
}
