import { Suspense, useEffect, useState } from "react";
import { X } from "../../ui/lucide";
import { floatList, updateFloat, type FloatRecord } from "../../commands/widgets";
import { currentWindow, listen } from "../../host";
import { moduleName, useI18n } from "../../i18n";
import { windowLabel } from "../../lib/window-label";
import { errorText, moduleLogger } from "../../log";
import { appConfigStore } from "../../records";
import { FLOAT_CHANGED, floatDisplayTitle, normalizeFloatCorner } from "../../shell/floats";
import { useThemeAttribute } from "../../shell/theme";
import { registry } from "../../widgets";
import { useWindowPlace } from "./place";
import "./float.css";

const log = moduleLogger("float");

// The page of a floating window: its record from the back end, a header to
// drag it by, and the module's float view.
export function FloatWindow({ moduleId, floatId }: { moduleId: string; floatId: string }) {
  const { t } = useI18n();
  const label = windowLabel();
  const [record, setRecord] = useState<FloatRecord | null | undefined>(undefined);
  useThemeAttribute(appConfigStore().use().theme, true);

  useEffect(() => {
    let gone = false;
    const load = () =>
      floatList().then(
        (list) => {
          if (gone) return;
          const found = list.find((each) => each.label === label) ?? null;
          if (found === null) log.warn(`${label} no está en el registro del back end`);
          setRecord(found);
        },
        (error: unknown) => log.warn(`float(${label}): ${errorText(error)}`),
      );
    void load();
    const stop = listen(FLOAT_CHANGED, () => void load());
    return () => {
      gone = true;
      void stop.then((unlisten) => unlisten());
    };
  }, [label]);

  useWindowPlace((place) =>
    updateFloat({ label, x: place.x, y: place.y }).then(
      () => undefined,
      (error: unknown) => log.warn(`float(${label}): no pude guardar la posición: ${errorText(error)}`),
    ),
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void currentWindow().close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const module = registry.getAll().find((each) => each.id === moduleId);
  const float = module?.float;
  const shortName = module ? moduleName(module, t) : moduleId;
  const title = record ? floatDisplayTitle({ title: record.title, moduleId, familyName: float ? t(float.nameKey) : shortName, shortName }) : shortName;

  let body;
  if (record === undefined) body = <p className="float-state">{t("float.preparing")}</p>;
  else if (record === null) body = <p className="float-state">{t("float.gone")}</p>;
  else if (!float) body = <p className="float-state">{t("float.noWidget", { id: moduleId })}</p>;
  else
    body = (
      <Suspense fallback={<p className="float-state">{t("float.preparing")}</p>}>
        <float.Component label={label} id={floatId} payload={record.payload} corner={normalizeFloatCorner(record.corner)} />
      </Suspense>
    );
  const broken = record === undefined || record === null || !float;

  return (
    <main className="float-window" data-float={label}>
      <header
        className="float-header"
        onMouseDown={(event) => {
          if (event.button === 0 && (event.target as HTMLElement).closest("button") === null) void currentWindow().startDragging();
        }}
      >
        <span className="float-title">{title}</span>
        <button
          type="button"
          className="float-close"
          title={t("float.discardTitle")}
          aria-label={t("float.discardTitle")}
          onClick={() => void currentWindow().close()}
        >
          <X size={12} />
        </button>
      </header>
      <section className="float-body">{body}</section>
      {broken && record !== undefined && (
        <button type="button" className="float-discard" onClick={() => void currentWindow().close()}>
          {t("float.discard")}
        </button>
      )}
    </main>
  );
}
