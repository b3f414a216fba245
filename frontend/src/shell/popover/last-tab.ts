import { useEffect, useRef } from "react";
import { deviceStore, type DeviceRecord } from "../../records";

const SAVE_TAB_MS = 800;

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
