import { useEffect } from "react";
import type { DeadLinkReason } from "../deeplinks";
import { announce } from "../toast";

const NOTICE_KEYS: Record<DeadLinkReason, string> = { "no-route": "deeplink.dead", failed: "deeplink.failed", busy: "deeplink.busy" };

// The toasts of links that did nothing. (The catalog a link asks for is one
// of the shell's events.)
export function useDeepLinkNotices(): void {
  useEffect(() => {
    const onDead = (event: Event) => {
      const key = NOTICE_KEYS[(event as CustomEvent<DeadLinkReason>).detail];
      if (key) announce((t) => ({ message: t(key) }));
    };
    window.addEventListener("trovane:dead-link", onDead);
    return () => window.removeEventListener("trovane:dead-link", onDead);
  }, []);
}
