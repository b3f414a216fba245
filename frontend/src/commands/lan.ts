import { invoke } from "../host/invoke";

// The LAN transfer service: discovery and listening, sends of texts, images
// and files to another computer, the transfer table, the verdict on an
// incoming file, the kept pairing code and the local firewall's rules.
// Failures reject with one LAN error text ("code" or "code: detail").

// "lan-peer"
export interface LanPeer {
  id: string;
  name: string;
  host: string;
  port: number;
  proto: number;
  compatible: boolean;
}

// "lan-incoming"
export type LanIncoming =
  | { kind: "text"; from: string; host: string; text: string; size: number }
  | { kind: "image"; from: string; host: string; filename: string; dataUrl: string; size: number }
  | { kind: "file"; id: string; from: string; host: string; filename: string; size: number };

// "lan-verdict"
export interface LanVerdict {
  id: string;
  accepted: boolean;
  filename: string;
  size: number;
}

// "lan-progress"
export interface LanProgress {
  id: string;
  dir: "in" | "out";
  done: number;
  total: number;
}

// "lan-done": "path" for a saved incoming file, "error" for any failure.
export interface LanDone {
  id: string;
  dir: "in" | "out";
  path?: string;
  error?: string;
}

// "lan-error": an incoming connection that failed.
export interface LanConnectionError {
  host: string;
  error: string;
}

export interface LanTransfer {
  id: string;
  dir: "in" | "out";
  filename: string;
  done: number;
  total: number;
  state: "proposed" | "transferring";
}

export interface FirewallStatus {
  supported: boolean;
  allowed: boolean;
  exe: string;
  // The local firewall that filters inbound traffic; "none" needs no rule.
  firewall: "ufw" | "firewalld" | "none";
}

export const LAN_EVENTS = {
  peer: "lan-peer",
  incoming: "lan-incoming",
  verdict: "lan-verdict",
  progress: "lan-progress",
  done: "lan-done",
  error: "lan-error",
} as const;

// Without a code the back end's kept pairing code is used (made on first use).
export function lanStart(name: string, code?: string | null): Promise<null> {
  return invoke<null>("lan_start", code === undefined || code === null ? { name } : { name, code });
}

export function lanStop(): Promise<null> {
  return invoke<null>("lan_stop");
}

export function lanDefaultName(): Promise<string> {
  return invoke<string>("lan_default_name");
}

// The pairing code kept in the secrets layer; one is made the first time.
export function lanPairingCode(): Promise<string> {
  return invoke<string>("lan_pairing_code");
}

export function lanSetPairingCode(code: string): Promise<null> {
  return invoke<null>("lan_set_pairing_code", { code });
}

export interface LanSendArgs {
  kind: "text" | "image";
  name: string;
  host: string;
  port?: number;
  filename?: string;
  // The text, or the image as a data URL.
  payload: string;
  code?: string;
}

export function lanSend(args: LanSendArgs): Promise<null> {
  return invoke<null>("lan_send", { ...args });
}

export interface LanSendFileArgs {
  name: string;
  host: string;
  port?: number;
  path: string;
  code?: string;
}

// Answers the transfer id that its "lan-progress" and "lan-done" carry.
export function lanSendFile(args: LanSendFileArgs): Promise<string> {
  return invoke<string>("lan_send_file", { ...args });
}

// Saves a received image in Downloads; answers its path.
export function lanSaveImage(filename: string, dataUrl: string): Promise<string> {
  return invoke<string>("lan_save_image", { filename, dataUrl });
}

export function lanTransfers(): Promise<LanTransfer[]> {
  return invoke<LanTransfer[]>("lan_transfers");
}

export function lanCancel(id: string): Promise<null> {
  return invoke<null>("lan_cancel", { id });
}

export function lanAcceptFile(id: string, accept: boolean): Promise<null> {
  return invoke<null>("lan_accept_file", { id, accept });
}

export function lanFirewallStatus(): Promise<FirewallStatus> {
  return invoke<FirewallStatus>("lan_firewall_status");
}

// True once the firewall answers that both rules are in place; rejects with
// "cancelled" when the user declines the password prompt.
export function lanFirewallGrant(): Promise<boolean> {
  return invoke<boolean>("lan_firewall_grant");
}
