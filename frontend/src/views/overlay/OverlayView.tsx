import { useEffect, useState } from "react";
import { setWidgetOverlay } from "../../commands/widgets";
import { useI18n } from "../../i18n";
import { errorText, moduleLogger } from "../../log";
import { registry, useRegistry } from "../../widgets";
import "./overlay.css";

const log = moduleLogger("overlay");
export const OVERLAY_TIMEOUT_MS = 6000;

function report(tag: string, text: string): void {
  log.error(`[${tag}] ${text}`);
}

function exit(id: string): void {
  setWidgetOverlay(id, false).catch((error: unknown) => report("overlay-exit", errorText(error)));
}

// A widget's canvas over a whole monitor: its overlay component alone on a
// transparent page; Escape, the button and a component that never comes close it.
export function OverlayView({ id }: { id: string }) {
  const { t } = useI18n();
  const modules = useRegistry(registry);
  const module = modules.find((each) => each.id === id) ?? registry.getAll().find((each) => each.id === id);
  const Component = module?.overlay?.Component;
  const [timedOut, setTimedOut] = useState(false);

  useEffect(() => {
    const root = document.documentElement;
    const before = [root.style.background, document.body.style.background];
    root.style.background = "transparent";
    document.body.style.background = "transparent";
    return () => {
      root.style.background = before[0]!;
      document.body.style.background = before[1]!;
    };
  }, []);

  useEffect(() => {
    if (module && !module.overlay && module.ensureLoaded)
      module.ensureLoaded().catch((error: unknown) => report("overlay-load", `overlay(${id}): ${errorText(error)}`));
  }, [module, id]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") exit(id);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [id]);

  useEffect(() => {
    if (Component) return;
    const timer = setTimeout(() => {
      setTimedOut(true);
      report("overlay-empty", `overlay(${id}): el módulo no apareció en ${OVERLAY_TIMEOUT_MS}ms`);
      exit(id);
    }, OVERLAY_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [Component, id]);

  if (Component)
    return (
      <div className="overlay-layer" data-overlay={id}>
        <Component />
      </div>
    );
  return (
    <div className="overlay-layer overlay-waiting" data-overlay={id}>
      <div className="overlay-card">
        <span>{timedOut ? t("float.overlayFailed", { id }) : t("float.overlayPreparing")}</span>
        <button type="button" className="overlay-exit" onClick={() => exit(id)}>
          {t("float.overlayExit")}
        </button>
      </div>
    </div>
  );
}
