import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n";
import { pageZoom } from "../../ui";
import { logEvent } from "../../usage";
import { nextPresentStep, TOUR_STEPS, tourLayout, type Box } from "./model";

export type TourEnd = { outcome: "completed" | "skipped"; step: number };

const present = (anchor: string) => document.querySelector(`[data-tour-id="${anchor}"]`) !== null;

function anchorBox(anchor: string): Box | null {
  const rect = document.querySelector(`[data-tour-id="${anchor}"]`)?.getBoundingClientRect();
  return rect ? { left: rect.left, top: rect.top, width: rect.width, height: rect.height } : null;
}

// The four-step tour over the panel: a hole around each present anchor and a tip.
export function Tour({ onClose }: { onClose: (end: TourEnd) => void }) {
  const { t } = useI18n();
  const [index, setIndex] = useState(() => nextPresentStep(0, present));
  const [laidOut, relayout] = useState(0);
  // The tip's drawn height, so a tip over its anchor stays on screen.
  const tip = useRef<HTMLDivElement>(null);
  const [tipHeight, setTipHeight] = useState<number | undefined>(undefined);
  useLayoutEffect(() => {
    const drawn = tip.current?.offsetHeight;
    if (drawn !== undefined && drawn > 0 && drawn !== tipHeight) setTipHeight(drawn);
  }, [index, laidOut, tipHeight]);
  const shown = useRef(0);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const ended = useRef(false);

  const end = useCallback((outcome: TourEnd["outcome"], step: number) => {
    if (ended.current) return;
    ended.current = true;
    logEvent(outcome === "completed" ? "tour_completed" : "tour_skipped", outcome === "completed" ? undefined : { atStep: step });
    onCloseRef.current({ outcome, step });
  }, []);

  // Before the first step's line.
  useLayoutEffect(() => {
    logEvent("tour_started");
  }, []);

  // A step whose anchor went away is passed over; none left ends the tour.
  const step = index < 0 ? null : TOUR_STEPS[index]!;
  useLayoutEffect(() => {
    if (index < 0) {
      end("completed", shown.current);
      return;
    }
    if (!present(TOUR_STEPS[index]!.anchor)) {
      // eslint-disable-next-line react-hooks/set-state-in-effect -- the anchors are in the page's DOM, known only after the render this effect follows.
      setIndex(nextPresentStep(index, present));
      return;
    }
    shown.current += 1;
    logEvent("tour_step", { n: shown.current });
  }, [index, end]);

  useEffect(() => {
    let frame = 0;
    const onChange = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => relayout((n) => n + 1));
    };
    window.addEventListener("resize", onChange);
    window.addEventListener("scroll", onChange, true);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      end("skipped", shown.current);
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", onChange);
      window.removeEventListener("scroll", onChange, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [end]);

  if (step === null) return null;
  const box = anchorBox(step.anchor);
  if (box === null) return null;
  const layout = tourLayout(box, pageZoom(), window.innerHeight || null, tipHeight);
  const presentSteps = TOUR_STEPS.map((s, i) => ({ s, i })).filter(({ s }) => present(s.anchor));
  const last = nextPresentStep(index + 1, present) < 0;
  const values = { mod: "Ctrl+" };

  return (
    <div className="tour" role="dialog" aria-modal="true" aria-label={t("tour.title")} data-tour-step={step.id}>
      <div className="tour-hole" style={{ left: layout.hole.left, top: layout.hole.top, width: layout.hole.width, height: layout.hole.height }} />
      <div ref={tip} className="tour-tip" style={layout.tipTop !== null ? { top: layout.tipTop } : { bottom: layout.tipBottom ?? 0 }}>
        <strong>{t(`tour.${step.id}.title`, values)}</strong>
        <p>{t(`tour.${step.id}.body`, values)}</p>
        <div className="tour-dots" aria-hidden="true">
          {presentSteps.map(({ s, i }) => (
            <span key={s.id} className={`tour-dot${i === index ? " current" : ""}`} data-dot={s.id} />
          ))}
        </div>
        <div className="tour-actions">
          <button type="button" className="button" onClick={() => end("skipped", shown.current)}>
            {t("tour.skip")}
          </button>
          <button
            type="button"
            className="button primary"
            data-tour-next
            onClick={() => {
              const next = nextPresentStep(index + 1, present);
              if (next < 0) end("completed", shown.current);
              else setIndex(next);
            }}
          >
            {last ? t("tour.done") : t("tour.next")}
          </button>
        </div>
      </div>
    </div>
  );
}
