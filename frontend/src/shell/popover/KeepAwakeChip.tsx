import { Coffee } from "lucide-react";
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { lazyService } from "../../widgets/lazy-service";
import type { KeepAwakeState } from "../keepawake";

const log = moduleLogger("keepawake");

// The hold's client loads after the window's first frame is painted (its
// effects run before that paint); until it answers, the hold shows off.
const keepAwake = () => import("../keepawake").then((unit) => unit.keepAwakeClient());

// The status bar's keep-awake switch: shows whether the computer is held
// awake and turns the hold on (with the stored preferences) or off.
export function KeepAwakeChip() {
  const { t } = useI18n();
  const [state, setState] = useState<Pick<KeepAwakeState, "active" | "suspended" | "unavailable">>({
    active: false,
    suspended: false,
    unavailable: false,
  });
  const [busy, setBusy] = useState(false);
  useEffect(
    () =>
      lazyService(
        () => keepAwake().then((client) => () => client.subscribe(setState)),
        (error) => log.warn(`client: ${describeError(error)}`),
      )(),
    [],
  );

  const toggle = () => {
    setBusy(true);
    void keepAwake()
      .then((client) =>
        (state.active ? client.stop() : client.start(null)).catch((error: unknown) => {
          log.warn(`${state.active ? "off" : "on"}: ${describeError(error)}`);
          return client.refresh();
        }),
      )
      .finally(() => setBusy(false));
  };

  const unavailable = state.active && !state.suspended && state.unavailable;
  const label = !state.active
    ? t("keepAwake.start")
    : state.suspended
      ? t("keepAwake.paused")
      : unavailable
        ? t("keepAwake.unavailable")
        : t("keepAwake.awake");
  return (
    <button
      type="button"
      className={state.active ? "chip chip-on" : "chip"}
      role="switch"
      aria-checked={state.active}
      data-keepawake={state.active ? (state.suspended ? "paused" : "on") : "off"}
      data-unavailable={unavailable ? "true" : undefined}
      title={unavailable ? t("keepAwake.hintUnavailable") : state.active ? t("keepAwake.hintOn") : t("keepAwake.hintOff")}
      disabled={busy}
      onClick={toggle}
    >
      <Coffee size={12} aria-hidden="true" />
      {label}
    </button>
  );
}
