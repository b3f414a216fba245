import { useState } from "react";
import { openFloat } from "../../commands/widgets";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { floatsEnabled } from "../../lib/floats-enabled";
import { deviceStore } from "../../records";
import {
  COUNTDOWN_MAX_EVENTS,
  FLOAT_SIZES,
  FLOAT_VIEWS,
  floatPayload,
  floatTarget,
  QUICK_MINUTES,
  readCountdownData,
  timeLeft,
  type CountdownEvent,
  type FloatView,
} from "./model";
import { countdownData } from "./store";
import "./countdown.css";

const log = moduleLogger("countdown");

// The remembered view of new floats: "countdownFloatView" of the device record.
function rememberedView(): FloatView {
  const view = deviceStore().get().countdownFloatView as FloatView | undefined;
  return view && FLOAT_VIEWS.includes(view) ? view : "digits";
}

// The form that opens a countdown in a floating window of its own.
export function CountdownFloatForm({ onDone }: { onDone: () => void }) {
  const { t } = useI18n();
  const [mode, setMode] = useState<"in" | "at">("in");
  const [minutes, setMinutes] = useState(15);
  const [day, setDay] = useState("");
  const [time, setTime] = useState("");
  const [label, setLabel] = useState("");
  const [view, setView] = useState<FloatView>(rememberedView);
  const [notify, setNotify] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  if (!floatsEnabled()) return <p>{t("countdown.desktopOnly")}</p>;

  const create = () => {
    const now = clock().now();
    const target = mode === "in" ? now + minutes * 60_000 : new Date(`${day}T${time || "00:00"}`).getTime();
    if (!Number.isFinite(target)) return setProblem(t("countdown.badDate"));
    if (target <= now) return setProblem(t("countdown.past"));
    const size = FLOAT_SIZES[view];
    void deviceStore()
      .set({ countdownFloatView: view })
      .catch(() => undefined);
    openFloat({
      moduleId: "countdown",
      payload: floatPayload(target, now, label, view, notify),
      title: label.trim() || t("countdown.float.name"),
      width: size.width,
      height: size.height,
    }).then(onDone, (error: unknown) => {
      setProblem(t("countdown.openFailed", { error: errorText(error) }));
      log.warn(`no pude abrir el countdown suelto: ${errorText(error)}`);
    });
  };

  return (
    // The forms check their fields themselves, in the page's words: the
    // engine's own bubble stays over the popover after it hides.
    <form
      className="countdown-form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        create();
      }}
    >
      <div className="countdown-modes" role="radiogroup">
        <label>
          <input type="radio" checked={mode === "in"} onChange={() => setMode("in")} /> {t("countdown.modeIn")}
        </label>
        <label>
          <input type="radio" checked={mode === "at"} onChange={() => setMode("at")} /> {t("countdown.modeAt")}
        </label>
      </div>
      {mode === "in" ? (
        <div className="countdown-quick">
          {QUICK_MINUTES.map((quick) => (
            <button key={quick} type="button" aria-pressed={minutes === quick} onClick={() => setMinutes(quick)}>
              {quick}
            </button>
          ))}
          <input
            type="number"
            min={1}
            max={100000}
            aria-label={t("countdown.minutes")}
            value={minutes}
            onChange={(event) => setMinutes(Math.min(100000, Math.max(1, Number(event.target.value) || 1)))}
          />
        </div>
      ) : (
        <div className="countdown-when">
          <input type="date" aria-label={t("countdown.date")} value={day} onChange={(event) => setDay(event.target.value)} />
          <input type="time" aria-label={t("countdown.time")} value={time} onChange={(event) => setTime(event.target.value)} />
        </div>
      )}
      <input placeholder={t("countdown.labelPlaceholder")} aria-label={t("countdown.label")} value={label} onChange={(event) => setLabel(event.target.value)} />
      <select aria-label={t("countdown.view")} value={view} onChange={(event) => setView(event.target.value as FloatView)}>
        <option value="digits">{t("countdown.viewDigits")}</option>
        <option value="ring">{t("countdown.viewRing")}</option>
        <option value="bar">{t("countdown.viewBar")}</option>
      </select>
      <label>
        <input type="checkbox" checked={notify} onChange={(event) => setNotify(event.target.checked)} /> {t("countdown.notify")}
      </label>
      <button type="submit">{t("countdown.create")}</button>
      {problem && <p className="countdown-problem">{problem}</p>}
    </form>
  );
}

function floatEvent(event: CountdownEvent): void {
  const now = clock().now();
  const view = rememberedView();
  const size = FLOAT_SIZES[view];
  openFloat({
    moduleId: "countdown",
    payload: floatPayload(floatTarget(event, now), now, event.label, view, false),
    title: event.label,
    width: size.width,
    height: size.height,
  }).catch((error: unknown) => log.warn(`no pude flotar «${event.label}»: ${errorText(error)}`));
}

// The countdowns the user keeps, each with its time left.
export default function CountdownPanel() {
  const { t } = useI18n();
  const data = readCountdownData(countdownData().use());
  const [label, setLabel] = useState("");
  const [day, setDay] = useState("");
  const [time, setTime] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const now = clock().now();

  const add = () => {
    const target = new Date(`${day}T${time || "00:00"}`).getTime();
    if (label.trim() === "" || !Number.isFinite(target)) return setProblem(t("countdown.badDate"));
    if (data.items.length >= COUNTDOWN_MAX_EVENTS) return setProblem(t("countdown.full"));
    setProblem(null);
    const event: CountdownEvent = { id: crypto.randomUUID(), label: label.trim(), target };
    void countdownData().mutate((current) => {
      const read = readCountdownData(current);
      return { ...read, items: [...read.items, event] };
    });
    setLabel("");
  };
  const remove = (id: string) =>
    void countdownData().mutate((current) => {
      const read = readCountdownData(current);
      return { ...read, items: read.items.filter((item) => item.id !== id) };
    });

  return (
    <div className="countdown-panel">
      {data.items.length === 0 ? (
        <p className="countdown-empty">{t("countdown.empty")}</p>
      ) : (
        <ul className="countdown-list">
          {data.items.map((event) => (
            <li key={event.id} className="countdown-row">
              <span className="countdown-row-label">{event.label}</span>
              <span className="countdown-row-left">{timeLeft(floatTarget(event, now), now) ?? t("countdown.done")}</span>
              {floatsEnabled() && (
                <button type="button" title={t("countdown.floatRowTitle")} onClick={() => floatEvent(event)}>
                  {t("countdown.floatRow")}
                </button>
              )}
              <button type="button" onClick={() => remove(event.id)}>
                {t("countdown.remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="countdown-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          add();
        }}
      >
        <input
          placeholder={t("countdown.labelPlaceholder")}
          aria-label={t("countdown.label")}
          value={label}
          onChange={(event) => setLabel(event.target.value)}
        />
        <input type="date" aria-label={t("countdown.date")} value={day} onChange={(event) => setDay(event.target.value)} />
        <input type="time" aria-label={t("countdown.time")} value={time} onChange={(event) => setTime(event.target.value)} />
        <button type="submit">{t("countdown.add")}</button>
      </form>
      {problem && <p className="countdown-problem">{problem}</p>}
      {floatsEnabled() && (
        <details open={creating} onToggle={(event) => setCreating((event.target as HTMLDetailsElement).open)}>
          <summary>{t("countdown.newFloat")}</summary>
          {creating && <CountdownFloatForm onDone={() => setCreating(false)} />}
        </details>
      )}
    </div>
  );
}
