import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { parkPopover } from "../commands/windows";
import { currentWindow } from "../host";
import { listen } from "../host/events";
import { currentTranslator } from "../i18n";
import { describeError, logCaughtError, moduleLogger } from "../log";
import { useHostEvent } from "./first-start";

// What the popover's shell does for the library: the tray's capture item and
// the palette the library shortcut opens. The capture's code and the
// notifications' come with the first capture.

const log = moduleLogger("library-capture");
let trayCaptureRunning = false;

export async function captureFromTray(): Promise<void> {
  if (trayCaptureRunning) return;
  trayCaptureRunning = true;
  try {
    const [{ captureClipboardToLibrary, captureMessageKey, captureMessageValues, isCaptureFailure }, { notify }] = await Promise.all([
      import("../widgets/library/capture"),
      import("../widgets/notif-history"),
    ]);
    const outcome = await captureClipboardToLibrary();
    const { t } = currentTranslator();
    const via = await notify("library", t("library.name"), t(captureMessageKey(outcome), captureMessageValues(outcome)));
    if (via !== "os" && isCaptureFailure(outcome)) log.error(`captura desde el tray sin avisar (notificación suprimida): ${outcome.kind}`);
  } catch (error) {
    log.error(`el ítem de tray falló: ${describeError(error)}`);
  } finally {
    trayCaptureRunning = false;
  }
}

const Palette = lazy(() => import("../widgets/library/LibraryPalette"));

export function LibraryShellHost(props: { pinned: boolean; libraryEnabled: boolean; closeOthers: () => void }) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const stop = listen("capture-clipboard-to-library", () => void captureFromTray());
    return () => void stop.then((unlisten) => unlisten()).catch(() => undefined);
  }, []);
  useHostEvent("library-palette", () => {
    if (!props.libraryEnabled) return;
    props.closeOthers();
    setOpen(true);
  });
  const pinned = useRef(props.pinned);
  pinned.current = props.pinned;
  useHostEvent("popover-hidden", () => {
    if (!pinned.current) setOpen(false);
  });
  if (!open) return null;
  const copied = () => {
    setOpen(false);
    if (props.pinned) return;
    parkPopover().catch((error: unknown) => {
      logCaughtError("popover", `park_popover falló (${describeError(error)}); escondo sin espejo`);
      void currentWindow()
        .hide()
        .catch(() => undefined);
    });
  };
  return (
    <Suspense fallback={null}>
      <Palette onClose={() => setOpen(false)} onCopied={copied} />
    </Suspense>
  );
}
