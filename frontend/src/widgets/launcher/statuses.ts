import { useEffect, useRef, useState } from "react";
import { appStatus, type AppStatus } from "../../commands/desktop";
import { listen } from "../../host";
import { safeUnlisten } from "../../log/safe-unlisten";
import { appRefOf, isAppTile, statusKey, type LauncherTileDef } from "./model";

// The installed state and icon of every application tile, read at once for
// all of them when the tiles change, on every "popover-shown" and when asked.
export function useAppStatuses(tiles: readonly LauncherTileDef[]): [ReadonlyMap<string, AppStatus>, () => void] {
  const [statuses, setStatuses] = useState<ReadonlyMap<string, AppStatus>>(new Map());
  const [recheck, setRecheck] = useState(0);
  const key = statusKey(tiles);
  const current = useRef(tiles);
  current.current = tiles;

  useEffect(() => {
    const unlisten = listen("popover-shown", () => setRecheck((n) => n + 1));
    return () => safeUnlisten(unlisten);
  }, []);

  useEffect(() => {
    let live = true;
    const apps = current.current.filter(isAppTile);
    void Promise.all(
      apps.map((tile) =>
        appStatus(appRefOf(tile)).then(
          (status) => [tile.id, status] as const,
          () => [tile.id, { installed: false, icon: null }] as const,
        ),
      ),
    ).then((answers) => {
      if (live) setStatuses(new Map(answers));
    });
    return () => {
      live = false;
    };
  }, [key, recheck]);

  return [statuses, () => setRecheck((n) => n + 1)];
}
