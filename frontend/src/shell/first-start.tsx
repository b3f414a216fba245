import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { forceOnboarding } from "../commands/shell";
import { setPinned } from "../commands/windows";
import { currentWindow, listen } from "../host";
import { safeUnlisten } from "../log/safe-unlisten";
import { deviceStore } from "../records";
import { triggerOf, type Trigger } from "./onboarding/gate";
import { firstrunStore, legalStore } from "./onboarding/stores";
import type { TourEnd } from "./tour/Tour";

// Each shows now and then only, so each is a chunk of its own.
const Onboarding = lazy(() => import("./onboarding/Onboarding").then((unit) => ({ default: unit.Onboarding })));
const Tour = lazy(() => import("./tour/Tour").then((unit) => ({ default: unit.Tour })));

const ignore = () => undefined;

function showAndFocus(): void {
  const window = currentWindow();
  void window
    .show()
    .then(() => window.setFocus())
    .catch(ignore);
}

// A host event and the window event of the same name, as one subscription.
function useRequest(name: string, run: () => void): void {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const onWindow = () => latest.current();
    window.addEventListener(name, onWindow);
    const unlisten = listen<unknown>(name, () => latest.current());
    return () => {
      window.removeEventListener(name, onWindow);
      safeUnlisten(unlisten);
    };
  }, [name]);
}

// A host event by name; the latest handler runs.
export function useHostEvent(name: string, run: () => void): void {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const unlisten = listen<unknown>(name, () => latest.current());
    return () => safeUnlisten(unlisten);
  }, [name]);
}

let forcedAsked: Promise<boolean> | null = null;

function askForced(known?: Promise<boolean | null>): Promise<boolean> {
  forcedAsked ??= (known ?? Promise.resolve(null)).then((value) => value ?? forceOnboarding()).catch(() => false);
  return forcedAsked;
}

// What the gate reads before the panel can show, asked for at boot beside the
// layout instead of after the first render.
// Answers once the gate's stores are read (or have fallen back to their
// defaults), so the first frame can show the panel rather than nothing.
// `forced`, when given, answers whether the set-up is forced instead of a
// call of its own unless it answers nothing.
export function preloadFirstStart(forced?: Promise<boolean | null>): Promise<void> {
  void askForced(forced);
  return Promise.all([legalStore(), firstrunStore(), deviceStore()].map((store) => store.load().catch(ignore))).then(() => undefined);
}

// The terms gate in front of the panel: onboarding until the current terms
// are accepted or while a reopen was asked for; then the tour, over the
// panel, after a first run or on request. `panel` gets whether the window
// is held pinned meanwhile.
export function FirstStartGate({ panel }: { panel: (holdPinned: boolean) => ReactNode }) {
  const legal = legalStore().use();
  const firstrun = firstrunStore().use();
  deviceStore().use();
  const ready = legalStore().ready() && firstrunStore().ready() && deviceStore().ready();
  const [reopen, setReopen] = useState(false);
  const [tour, setTour] = useState(false);

  useEffect(() => {
    void askForced().then((forced) => {
      if (forced) setReopen(true);
    });
  }, []);

  useRequest("trovane:reopen-onboarding", () => setReopen(true));
  useRequest("trovane:start-tour", () => setTour(true));

  const trigger: Trigger | null = ready ? triggerOf(legal, reopen) : null;
  const onboarding = trigger !== null;
  useEffect(() => {
    if (onboarding) void setPinned(true).catch(ignore);
  }, [onboarding]);

  const complete = (done: Trigger) => {
    setReopen(false);
    showAndFocus();
    if (done === "first-run" && firstrun.tourSeen !== true) setTour(true);
  };

  const closeTour = ({ outcome }: TourEnd) => {
    setTour(false);
    void firstrunStore().mutate((current) => ({ ...current, tourSeen: true, tourCompleted: current.tourCompleted === true || outcome === "completed" }));
    showAndFocus();
  };

  // Nothing until the gate is known, so the panel's services start once.
  if (!ready) return null;
  if (trigger !== null)
    return (
      <Suspense fallback={null}>
        <Onboarding key={trigger} trigger={trigger} onComplete={() => complete(trigger)} />
      </Suspense>
    );
  return (
    <>
      {panel(tour)}
      {tour && (
        <Suspense fallback={null}>
          <Tour onClose={closeTour} />
        </Suspense>
      )}
    </>
  );
}
