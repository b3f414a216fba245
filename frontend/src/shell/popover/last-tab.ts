import { useEffect, useRef } from "react";
import { deviceStore, type DeviceRecord } from "../../records";

const SAVE_TAB_MS = 800;

// The tab the panel starts on: the one last shown, when the device record is
// read by the first render (the panel's first frame draws that tab, with no
// second pass to switch to it).
export function rememberedTab(device: DeviceRecord): string | null {
  return deviceStore().ready() && typeof device.lastActiveTab === "string" ? device.lastActiveTab : null;
}

// The tab last shown: restored once when the device store first loads, and
// saved 800 ms after the active tab last changed.
export function useLastTab(device: DeviceRecord, activeTab: string | null, select: (tab: string) => void): void {
  const restored = useRef(false);
  useEffect(() => {
    if (restored.current || !deviceStore().ready()) return;
    restored.current = true;
    if (typeof device.lastActiveTab === "string") select(device.lastActiveTab);
  }, [device, select]);

  useEffect(() => {
    if (!restored.current || activeTab === null || activeTab === device.lastActiveTab) return;
    const timer = setTimeout(() => void deviceStore().set({ lastActiveTab: activeTab }), SAVE_TAB_MS);
    return () => clearTimeout(timer);
  }, [activeTab, device.lastActiveTab]);
}
