import { invoke } from "../host/invoke";

// Commands of the TV remote, offered to widget plugins: the TVs of the
// network and the paired ones, pairing by PIN, buttons and the power state.

export interface RemoteDevice {
  id: string | null;
  name: string;
  model: string | null;
  address: string;
  kind: "appletv";
  paired: boolean;
  online: boolean;
}

export interface PairStart {
  pairingId: string;
  name: string;
}

export interface RemotePower {
  power: "on" | "screensaver" | "off" | "unknown";
}

export type RemoteButton =
  "up" | "down" | "left" | "right" | "menu" | "select" | "home" | "volume_up" | "volume_down" | "power_off" | "power_on" | "play_pause";

// scanMs: how long to listen (2,500 ms when absent, at most 10,000; 0 answers from the last scan).
export function remoteDevices(options?: { scanMs?: number }): Promise<RemoteDevice[]> {
  return invoke<RemoteDevice[]>("remote_devices", options?.scanMs === undefined ? {} : { scanMs: options.scanMs });
}

export function remoteForget(id: string): Promise<null> {
  return invoke<null>("remote_forget", { id });
}

export function remoteOpenNetworkSettings(): Promise<null> {
  return invoke<null>("remote_open_network_settings");
}

// target: the id of a listed TV, or an IP address with or without a port.
export function remotePairStart(target: string): Promise<PairStart> {
  return invoke<PairStart>("remote_pair_start", { target });
}

export function remotePairFinish(pairingId: string, pin: string): Promise<RemoteDevice> {
  return invoke<RemoteDevice>("remote_pair_finish", { pairingId, pin });
}

export function remotePairCancel(pairingId: string): Promise<null> {
  return invoke<null>("remote_pair_cancel", { pairingId });
}

export function remoteSend(id: string, command: RemoteButton | string): Promise<RemotePower> {
  return invoke<RemotePower>("remote_send", { id, command });
}

export function remoteStatus(id: string): Promise<RemotePower> {
  return invoke<RemotePower>("remote_status", { id });
}
