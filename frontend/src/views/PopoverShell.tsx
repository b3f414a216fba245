import { useEffect, useState } from "react";
import { takePendingDeepLinks } from "../commands/deeplinks";
import { isDevBuild } from "../commands/shell";
import { listen, safeUnlisten } from "../host";
import { describeError, moduleLogger } from "../log";
import { Placeholder } from "./Placeholder";

const log = moduleLogger("popover");

// FIXME: texts through the translator once the language layer exists.
const BUILD_KIND = { release: "release build", development: "development build" };

// Set once the page's first command answered; the start-up benchmark waits for it.
function markFirstCall(): void {
  document.documentElement.dataset.firstCall = "1";
}

export function PopoverShell() {
  const [buildKind, setBuildKind] = useState<string | null>(null);
  const [lastEvent, setLastEvent] = useState<string | null>(null);
  const [listening, setListening] = useState(false);
  const [lastDeepLink, setLastDeepLink] = useState<string | null>(null);
  // What the back end last said of the popover: on screen or put away.
  const [onScreen, setOnScreen] = useState<boolean | null>(null);
  const [followingScreen, setFollowingScreen] = useState(false);

  useEffect(() => {
    let live = true;
    isDevBuild().then(
      (dev) => {
        markFirstCall();
        if (live) setBuildKind(dev ? BUILD_KIND.development : BUILD_KIND.release);
      },
      (error: unknown) => log.error(`is_dev_build: ${describeError(error)}`),
    );
    const unlisten = listen<unknown>("trovane:ping", (event) => setLastEvent(JSON.stringify(event.payload)));
    unlisten.then(
      () => {
        if (live) setListening(true);
      },
      (error: unknown) => log.error(`trovane:ping: ${describeError(error)}`),
    );
    // Subscribed first, so no link falls between the queue and the events.
    const unlistenDeepLink = listen<string>("deep-link", (event) => setLastDeepLink(event.payload));
    unlistenDeepLink
      .then(() => takePendingDeepLinks())
      .then(
        (links) => {
          const newest = links[links.length - 1];
          if (live && newest !== undefined) setLastDeepLink(newest);
        },
        (error: unknown) => log.error(`deep-link: ${describeError(error)}`),
      );
    const unlistenShown = listen<null>("popover-shown", () => setOnScreen(true));
    const unlistenHidden = listen<null>("popover-hidden", () => setOnScreen(false));
    Promise.all([unlistenShown, unlistenHidden]).then(
      () => {
        if (live) setFollowingScreen(true);
      },
      (error: unknown) => log.error(`popover-shown/hidden: ${describeError(error)}`),
    );
    return () => {
      live = false;
      safeUnlisten(unlisten);
      safeUnlisten(unlistenDeepLink);
      safeUnlisten(unlistenShown);
      safeUnlisten(unlistenHidden);
    };
  }, []);

  return (
    <Placeholder view="popover">
      <p data-testid="build-kind">{buildKind ?? ""}</p>
      <pre data-testid="last-event" data-listening={listening ? "1" : undefined}>
        {lastEvent ?? ""}
      </pre>
      <p data-testid="last-deep-link">{lastDeepLink ?? ""}</p>
      <p data-testid="popover-on-screen" data-listening={followingScreen ? "1" : undefined}>{onScreen === null ? "" : onScreen ? "shown" : "hidden"}</p>
    </Placeholder>
  );
}
