import { createStore } from "../../store";

// The panel's stored settings. The pairing code is not among them: it lives
// in the secrets layer (lan_pairing_code, lan_set_pairing_code).
export interface SendToSettings {
  version: number;
  deviceName: string;
  deviceNameCustomized: boolean;
}

export const SENDTO_STORE = "sendto";

export const sendToStore = createStore<SendToSettings>(SENDTO_STORE, { version: 1, deviceName: "", deviceNameCustomized: false });
