import { useEffect, useRef } from "react";
import { listen } from "../../host";
import { safeUnlisten } from "../../log/safe-unlisten";
import type { DeadLinkReason } from "../deeplinks";
import { announce } from "../toast";

const NOTICE_KEYS: Record<DeadLinkReason, string> = { "no-route": "deeplink.dead", failed: "deeplink.failed", busy: "deeplink.busy" };

// The toasts of links that did nothing, and the catalog a link or another
// window asks for (host event, or window event with detail {id}).
export function useDeepLinkNotices(openCatalog: (id: string | null) => void): void {
  const latest = useRef(openCatalog);
  latest.current = openCatalog;
  useEffect(() => {
    const onDead = (event: Event) => {
      const key = NOTICE_KEYS[(event as CustomEvent<DeadLinkReason>).detail];
      if (key) announce((t) => ({ message: t(key) }));
    };
    const idOf = (value: unknown): string | null => {
      const id = typeof value === "string" ? value : (value as { id?: unknown } | null)?.id;
      return typeof id === "string" ? id : null;
    };
    const onCatalog = (event: Event) => latest.current(idOf((event as CustomEvent<unknown>).detail));
    window.addEventListener("trovane:dead-link", onDead);
    window.addEventListener("trovane:open-catalog", onCatalog);
    const unlisten = listen<unknown>("trovane:open-catalog", (event) => latest.current(idOf(event.payload)));
    return () => {
      window.removeEventListener("trovane:dead-link", onDead);
      window.removeEventListener("trovane:open-catalog", onCatalog);
      safeUnlisten(unlisten);
    };
  }, []);
}
