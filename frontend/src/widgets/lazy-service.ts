import { lazy, type ComponentType } from "react";
import { afterFirstFrame, firstFramePainted } from "../lib/first-frame";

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

// A view of a widget that the window's first frame does not draw, or draws
// empty (a status item, its settings): a chunk of its own, fetched after that
// frame or when first shown, whichever is later.
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  return lazy(() =>
    firstFramePainted()
      .then(load)
      .then((Part) => ({ default: Part })),
  );
}
