// The peers heard on the network, each with its address and a send button that shows how its last send went.
import { Check, Loader, Send } from "../../ui/lucide";
import { EmptyState } from "../../ui";
import { ICON, peerButton, type Attachment, type SeenPeer, type SendState, type Translate } from "./model";

export interface PeerListProps {
  t: Translate;
  errorText: (raw: string) => string;
  peers: readonly SeenPeer[];
  sendStates: ReadonlyMap<string, SendState>;
  attachment: Attachment | null;
  text: string;
  onSend(peer: SeenPeer): void;
}

export function PeerList({ t, errorText, peers, sendStates, attachment, text, onSend }: PeerListProps) {
  return (
    <>
      <p className="st-peers-title">
        {t("sendto.peersTitle")} <span className="st-scanning" title={t("sendto.scanning")} aria-label={t("sendto.scanning")} />
      </p>
      {peers.length === 0 ? (
        <EmptyState module="sendto" title={t("sendto.noPeers")} />
      ) : (
        <ul className="st-peers">
          {peers.map((peer) => {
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
                  <button type="button" className="button" data-action="send" title={button.tooltip} disabled={button.disabled} onClick={() => onSend(peer)}>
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
    </>
  );
}
