import { takePendingDeepLinks } from "../commands/deeplinks";
import { listen } from "../host";
import { safeUnlisten } from "../log/safe-unlisten";
import { describeError, moduleLogger } from "../log";

const log = moduleLogger("deeplink");

// FIXME: links become actions with the front end's deep-link handling; until
// then the newest one is kept on the panel's root element.
export function receiveDeepLinks(onLink: (link: string) => void): () => void {
  const unlisten = listen<string>("deep-link", (event) => onLink(event.payload));
  // Subscribed first, so no link falls between the queue and the events.
  unlisten
    .then(() => takePendingDeepLinks())
    .then(
      (links) => {
        const newest = links[links.length - 1];
        if (newest !== undefined) onLink(newest);
      },
      (error: unknown) => log.error(`deep-link: ${describeError(error)}`),
    );
  return () => safeUnlisten(unlisten);
}
