import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { listen } from "../../host";
import { firstFramePainted } from "../../lib/first-frame";
import { describeError, moduleLogger } from "../../log";
import { safeUnlisten } from "../../log/safe-unlisten";
import { PROFILE_CHANGED, setPreSwitchHook } from "../../profiles";
import { registry } from "../../widgets";
import { lazyService } from "../../widgets/lazy-service";
import { versionAnswered, versionOnce } from "../clipboard";
import { enabledWidgetIds } from "../rules";
import { layoutStore } from "../stores";

// The main window's services that live as long as the panel: deep links,
// the keep-awake restore, the usage counts, the profile switch's blank-out
// and the version the status bar shows.

const log = moduleLogger("popover");
const ignore = () => undefined;

// The usage counts and the telemetry load after the first frame.
export const usageCode = () => firstFramePainted().then(() => import("../../usage"));

// The timer widget's code loads with the first link that needs it.
const timerService = () => import("../../widgets/timer/service").then((module) => module.timerLinks);
const lazyTimerLinks = {
  busy: () => timerService().then((links) => links.busy()),
  start: (ms: number, label: string) => timerService().then((links) => links.start(ms, label)),
  cancel: () => timerService().then((links) => links.cancel()),
};

export interface PanelServices {
  // A profile switch is under way: the body shows nothing until "profile-changed".
  switching: boolean;
  version: string | null;
}

export function usePanelServices(gotoWidget: (id: string) => void): PanelServices {
  const [switching, setSwitching] = useState(false);
  const [version, setVersion] = useState<string | null>(versionAnswered);
  const goto = useRef(gotoWidget);
  goto.current = gotoWidget;

  // The links' code is a chunk of its own, fetched after the first frame (its
  // listener would wait for that frame in any case).
  useEffect(
    () =>
      lazyService(
        () =>
          Promise.all([import("../deeplinks"), import("../keepawake"), import("../../widgets/launcher/links")]).then(
            ([unit, keepAwake, launcher]) =>
              () =>
                unit.receiveDeepLinks({
                  reveal: async (id) => {
                    if (!registry.find(id)) throw new Error(`no hay ningún widget ${id}`);
                    goto.current(id);
                  },
                  services: { keepAwake: keepAwake.keepAwakeClient(), timer: lazyTimerLinks, launcher: launcher.launcherLinks, ask: launcher.linkQuestions },
                }),
          ),
        (error) => log.warn(`deep-link: ${describeError(error)}`),
      )(),
    [],
  );
  useEffect(() => {
    void usageCode()
      .then((usage) =>
        usage.startPopoverUsage({
          widgetsEnabled: () =>
            layoutStore()
              .load()
              .then((value) => enabledWidgetIds(registry.getAvailable(), value)),
        }),
      )
      .catch((error: unknown) => log.warn(`usage: ${describeError(error)}`));
  }, []);

  // The widget views unmount before a switch changes anything (drafts are
  // written as they go) and come back when "profile-changed" arrives.
  useEffect(() => {
    setPreSwitchHook(() => flushSync(() => setSwitching(true)));
    const stop = listen(PROFILE_CHANGED, () => setSwitching(false));
    return () => {
      setPreSwitchHook(null);
      safeUnlisten(stop);
    };
  }, []);

  useEffect(() => {
    void versionOnce()
      .then((answer) => {
        // The start-up benchmark waits for the page's first answered command.
        document.documentElement.dataset.firstCall = "1";
        setVersion(answer);
      })
      .catch(ignore);
  }, []);

  return { switching, version };
}
