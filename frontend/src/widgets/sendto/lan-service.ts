// The LAN service for one run: its start and stop, the peers it hears (pruned once quiet), what arrives and who was refused.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { LAN_EVENTS, lanStart, lanStop, type LanConnectionError, type LanIncoming, type LanPeer } from "../../commands/lan";
import { listen } from "../../host";
import { clock, now } from "../../lib/clock";
import { safeUnlisten } from "../../log/safe-unlisten";
import { errorOf, PEER_PRUNE_MS, prunePeers, type SeenPeer } from "./model";

export interface LanService {
  peers: Map<string, SeenPeer>;
  startError: string | null;
  incoming: LanIncoming | null;
  setIncoming: Dispatch<SetStateAction<LanIncoming | null>>;
  peerError: { host: string; raw: string } | null;
  dismissPeerError(): void;
}

// Runs the service while `running` holds; a new name or code is a new run.
export function useLanService(running: boolean, deviceName: string, code: string | null): LanService {
  const [peers, setPeers] = useState<Map<string, SeenPeer>>(() => new Map());
  const [incoming, setIncoming] = useState<LanIncoming | null>(null);
  const [peerError, setPeerError] = useState<{ host: string; raw: string } | null>(null);
  const [startError, setStartError] = useState<string | null>(null);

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

  return { peers, startError, incoming, setIncoming, peerError, dismissPeerError: () => setPeerError(null) };
}
