import { afterFirstFrame } from "../lib/first-frame";

// A widget service whose code is a chunk of its own, fetched after the
// window's first frame: `init` starts it once the chunk has arrived, and the
// stop it returns works before that too (the service then never starts).
export function lazyService(load: () => Promise<() => void | (() => void)>, onError: (error: unknown) => void): () => () => void {
  return () => {
    let stopped = false;
    let stop: void | (() => void);
    afterFirstFrame(() => {
      if (stopped) return;
      load()
        .then((start) => {
          if (!stopped) stop = start();
        })
        .catch(onError);
    });
    return () => {
      stopped = true;
      if (typeof stop === "function") stop();
    };
  };
}
