// Sending to a peer: the text, image or file at hand, the peer's button while it goes, and a drop's send to the peer under it.
import { lanSend, lanSendFile, type LanPeer } from "../../commands/lan";
import { now } from "../../lib/clock";
import type { Identity } from "./identity";
import type { Lifetime } from "./lifetime";
import { canSend, errorOf, SENT_BADGE_MS, type Attachment, type SeenPeer } from "./model";
import type { Transfers } from "./transfers";

export interface Send {
  // Sends the attachment, else the text, to the peer.
  sendTo(peer: LanPeer): void;
  // Sends a dropped file to the peer of that id, unless it cannot take one now.
  sendDropped(peerId: string, content: Attachment): void;
}

export function useSend(
  { mounted, later }: Lifetime,
  { deviceName, code }: Identity,
  transfers: Transfers,
  peers: ReadonlyMap<string, SeenPeer>,
  attachment: Attachment | null,
  text: string,
): Send {
  const { sendStates, setPeerState, clearSent, transferNames, setSendError, addOutcome } = transfers;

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
      addOutcome({ kind: "sent", id: `sent-${peer.id}-${now()}`, name: peer.name, what });
      later(SENT_BADGE_MS, () => clearSent(peer.id));
    }, fail);
  };

  const sendDropped = (peerId: string, content: Attachment) => {
    const peer = peers.get(peerId);
    if (peer === undefined || !peer.compatible || sendStates.get(peerId)?.kind === "sending" || sendStates.get(peerId)?.kind === "file") return;
    sendTo(peer, content);
  };

  return { sendTo: (peer) => sendTo(peer), sendDropped };
}
