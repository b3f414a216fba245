import { describeError } from "../log";

// Tells the back end which profile this window works in. Calls go out one at
// a time and in order, so a later profile never lands before an earlier one.
export function createProfileAnnouncer(announce: (id: string) => Promise<unknown>, logError: (message: string) => void): (id: string) => Promise<void> {
  let chain: Promise<void> = Promise.resolve();
  return (id: string) => {
    chain = chain.then(() =>
      announce(id).then(
        () => undefined,
        (error: unknown) => logError(`${id}: ${describeError(error)}`),
      ),
    );
    return chain;
  };
}
