import { useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { firstrunStore } from "../onboarding/stores";
import { useOpeningCount } from "./Helps";
import { coachHintDue, hintPlacement, type CoachFacts } from "./model";

const ANCHORS = { config: "widget", palette: "search" } as const;
const DONE_KEYS = { config: "coachConfigHintDone", palette: "coachPaletteHintDone" } as const;

// One-line hints for users who have not found configuration or search yet.
export function CoachHint({ blocked }: { blocked: boolean }) {
  const { t } = useI18n();
  const firstrun = firstrunStore().use();
  const opens = useOpeningCount();
  const due = firstrunStore().ready() ? coachHintDue(firstrun as CoachFacts, opens) : null;
  const anchor = due ? document.querySelector(`[data-tour-id="${ANCHORS[due]}"]`) : null;
  const [, relayout] = useState(0);
  const show = due !== null && !blocked && anchor !== null;

  const dismiss = () => {
    if (due) void firstrunStore().mutate((current) => ({ ...current, [DONE_KEYS[due]]: true }));
  };
  const dismissRef = useRef(dismiss);
  dismissRef.current = dismiss;

  useLayoutEffect(() => {
    if (!show) return;
    const onChange = () => relayout((n) => n + 1);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      dismissRef.current();
    };
    window.addEventListener("resize", onChange);
    window.addEventListener("scroll", onChange, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("resize", onChange);
      window.removeEventListener("scroll", onChange, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [show]);

  if (!show || anchor === null || due === null) return null;
  const rect = anchor.getBoundingClientRect();
  const place = hintPlacement({ left: rect.left, top: rect.top, width: rect.width, height: rect.height }, window.innerHeight);
  return (
    <div
      className="coach-hint"
      role="status"
      data-coach={due}
      style={{ left: place.centre, ...(place.top !== null ? { top: place.top } : { bottom: place.bottom ?? 0 }) }}
    >
      <span>{t(`coach.${due}`, { mod: "Ctrl+" })}</span>{" "}
      <button type="button" className="button" onClick={dismiss}>
        {t("coach.ok")}
      </button>
    </div>
  );
}
