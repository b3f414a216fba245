import { useEffect, useRef, useState } from "react";
import { appStatus, type AppStatus } from "../../commands/desktop";
import type { AppItem } from "../../widgets/catalog-model";

// Whether each companion application of the catalog is installed here, and
// its icon, asked once per list of applications; a failure reads as not installed.

const NOT_INSTALLED: AppStatus = { installed: false, icon: null };

export function askAppStatus(item: AppItem): Promise<AppStatus> {
  return appStatus({ id: item.id, name: item.name, bundleId: item.bundleId ?? null, path: null }).catch(() => NOT_INSTALLED);
}

export function useAppStatuses(apps: readonly AppItem[]): ReadonlyMap<string, AppStatus> {
  const [statuses, setStatuses] = useState<ReadonlyMap<string, AppStatus>>(new Map());
  const key = apps.map((item) => `${item.id}\u0000${item.name}\u0000${item.bundleId ?? ""}`).join("\n");
  const current = useRef(apps);
  current.current = apps;
  useEffect(() => {
    let live = true;
    void Promise.all(current.current.map(async (item) => [item.id, await askAppStatus(item)] as const)).then((answers) => {
      if (live) setStatuses(new Map(answers));
    });
    return () => {
      live = false;
    };
  }, [key]);
  return statuses;
}
