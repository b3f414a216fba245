import { useEffect, useMemo, useRef, useState } from "react";
import { openLink, quitApp } from "../../commands/shell";
import { surfaceFrostAvailable } from "../../commands/windows";
import { moduleName, useI18n } from "../../i18n";
import { describeError, errorText, moduleLogger } from "../../log";
import { appConfigStore, configAccent, configSurface, configTheme, deviceStore, withSurface, type Accent, type AppConfig, type Surface } from "../../records";
import { registry } from "../../widgets";
import { isEnabled } from "../../widgets/layout";
import type { WidgetItem } from "../../widgets/catalog-model";
import { settings } from "../../settings";
import { applyAutostartHere, autostartApplies, primeAutostartOnce } from "../autostart";
import { layoutStore } from "../stores";
import { useThemeAttribute } from "../theme";
import { finishOnboarding, PLUGINS_LIST_LIMIT_MS, withinLimit } from "./finish";
import {
  comingSoon,
  emailLooksValid,
  INTERESTS,
  matchesInterest,
  PERSONAS,
  recommendationCandidates,
  shortDescription,
  spacesToHide,
  startingAnswers,
  STEPS,
  TERMS_DATE,
  TERMS_VERSION,
  withPersona,
  type Answers,
  type CatalogWidget,
  type Interest,
  type Trigger,
  type UsageType,
} from "./model";
import { toggleRecommendation } from "./reco";
import { catalogWidgets, installedPlugins, installRecommended, type RecoCatalog } from "./sources";
import { termsFor } from "./terms";

const log = moduleLogger("onboarding");

import { firstrunStore, legalStore } from "./stores";

export { firstrunStore, legalStore };

function setConfig(change: (config: AppConfig) => AppConfig): void {
  void appConfigStore().mutate(change);
}

interface Props {
  trigger: Trigger;
  onComplete: () => void;
}

export function Onboarding({ trigger, onComplete }: Props) {
  const { t, locale } = useI18n();
  const steps = STEPS[trigger];
  const [index, setIndex] = useState(0);
  const step = steps[index]!;
  const [answers, setAnswers] = useState<Answers>(() => startingAnswers(trigger, firstrunStore().get(), deviceStore().get().telemetryEnabled));
  const [accepted, setAccepted] = useState(trigger === "reopen");
  const [finishing, setFinishing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [startupShown, setStartupShown] = useState(false);
  const [frost, setFrost] = useState<boolean | null>(null);
  const [catalog, setCatalog] = useState<RecoCatalog & { done: boolean }>({ items: [], entries: new Map(), done: false });
  const [installed, setInstalled] = useState<{ ids: string[] | null; done: boolean }>({ ids: null, done: false });
  const body = useRef<HTMLDivElement>(null);
  const config = appConfigStore().use();
  // The appearance step previews on the window itself.
  useThemeAttribute(config.theme);
  const terms = termsFor(locale);
  const last = index === steps.length - 1;

  useEffect(() => {
    if (trigger !== "first-run") return;
    void autostartApplies().then(setStartupShown, () => setStartupShown(false));
  }, [trigger]);
  useEffect(() => {
    if (trigger === "reopen") void primeAutostartOnce();
  }, [trigger]);

  useEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [index]);

  // Past the terms step the catalog and the installed list are asked for, once.
  const pastTerms = steps[0] !== "terms" || index > 0;
  const asked = useRef(false);
  useEffect(() => {
    if (!pastTerms || asked.current) return;
    asked.current = true;
    void catalogWidgets(locale).then(
      (found) => setCatalog({ ...found, done: true }),
      () => setCatalog({ items: [], entries: new Map(), done: true }),
    );
    void withinLimit(installedPlugins(), PLUGINS_LIST_LIMIT_MS).then(
      (ids) => setInstalled({ ids, done: true }),
      () => setInstalled({ ids: null, done: true }),
    );
  }, [pastTerms, locale]);

  // The appearance step starts translucent where the window can be.
  useEffect(() => {
    if (step !== "appearance") return;
    void surfaceFrostAvailable().then(
      (available) => {
        setFrost(available);
        const current = appConfigStore().get();
        if (available && current.surface === undefined && current.opaque === undefined) setConfig((c) => ({ ...c, surface: "glass" }));
      },
      () => setFrost(false),
    );
  }, [step]);

  const finish = async () => {
    setFinishing(true);
    setError(null);
    const done = await finishOnboarding(
      { trigger, answers, startupShown },
      {
        writeLegal: (record) => legalStore().set(record),
        pluginsList: installedPlugins,
        mutateLayout: (change) => layoutStore().mutate(change),
        setTelemetry: (enabled) => deviceStore().set({ telemetryEnabled: enabled }),
        mutateFirstrun: (change) => firstrunStore().mutate(change),
        applyAutostart: applyAutostartHere,
        nowIso: () => new Date().toISOString(),
        locale,
        log,
      },
    );
    setFinishing(false);
    if (done) onComplete();
    else setError(t("onboarding.saveError"));
  };

  // Escape cancels a reopen.
  const latest = useRef({ finishing, onComplete });
  latest.current = { finishing, onComplete };
  useEffect(() => {
    if (trigger !== "reopen") return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || latest.current.finishing) return;
      event.preventDefault();
      latest.current.onComplete();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [trigger]);

  const primaryLabel = finishing
    ? t("onboarding.settingUp")
    : trigger === "terms-update"
      ? t("onboarding.nav.acceptAndContinue")
      : last
        ? t("onboarding.nav.finish")
        : t("onboarding.nav.next");
  const primaryEnabled = !finishing && (step !== "terms" || accepted) && (step !== "wrapup" || answers.email.trim() === "" || emailLooksValid(answers.email));

  const openPrivacy = () => {
    setError(null);
    openLink(settings.privacyPage).catch((failure: unknown) => setError(t("app.openFailed", { error: errorText(failure) })));
  };
  const back = () => {
    if (index === 0 && step === "terms") void quitApp("button").catch(() => undefined);
    else if (index === 0 && trigger === "reopen") onComplete();
    else setIndex(index - 1);
  };
  const backLabel =
    index === 0 && step === "terms" ? t("onboarding.quit") : index === 0 && trigger === "reopen" ? t("onboarding.nav.cancel") : t("onboarding.nav.back");

  const set = (patch: Partial<Answers>) => setAnswers((current) => ({ ...current, ...patch }));

  return (
    <div className="onboarding" data-view="onboarding" data-trigger={trigger} data-step={step}>
      <div ref={body} className="onboarding-body">
        {step === "terms" && (
          <section>
            <h1>{trigger === "terms-update" ? t("onboarding.termsUpdate.title") : t("onboarding.welcome")}</h1>
            <p className="onboarding-sub">{trigger === "terms-update" ? t("onboarding.termsUpdate.subtitle") : t("onboarding.subtitle")}</p>
            <p>{t("onboarding.termsIntro", { version: TERMS_VERSION, date: TERMS_DATE })}</p>
            <details className="onboarding-terms" open={trigger === "terms-update"}>
              <summary>{t("onboarding.readTerms")}</summary>
              <h2>{terms.title}</h2>
              <pre>{terms.text}</pre>
              <p>{t("terms.contact", { address: settings.supportAddress })}</p>
            </details>
            <label className="onboarding-check">
              <input type="checkbox" checked={accepted} onChange={(event) => setAccepted(event.target.checked)} />
              {t("onboarding.acceptTerms")}
            </label>
            {trigger === "first-run" && startupShown && (
              <fieldset className="onboarding-options">
                <legend>{t("onboarding.optionsTitle")}</legend>
                <label className="onboarding-check">
                  <input type="checkbox" checked={answers.startup} onChange={(event) => set({ startup: event.target.checked })} />
                  {t("onboarding.startup")}
                </label>
              </fieldset>
            )}
          </section>
        )}
        {step === "appearance" && <AppearanceStep config={config} frost={frost} />}
        {step === "persona" && (
          <section>
            <h1>{t("onboarding.persona.title")}</h1>
            <div className="onboarding-cards" role="radiogroup">
              {PERSONAS.map((persona) => (
                <button
                  key={persona.id}
                  type="button"
                  role="radio"
                  aria-checked={answers.persona === persona.id}
                  className="onboarding-card"
                  data-persona={persona.id}
                  onClick={() => setAnswers((current) => withPersona(current, persona))}
                >
                  <strong>{t(`onboarding.personas.${persona.id}.label`)}</strong>
                  <span>{t(`onboarding.personas.${persona.id}.hint`)}</span>
                </button>
              ))}
            </div>
            <fieldset className="onboarding-interests">
              <legend>{t("onboarding.interests.title")}</legend>
              {INTERESTS.map((interest) => (
                <label key={interest} className="onboarding-check">
                  <input
                    type="checkbox"
                    checked={answers.interests.includes(interest)}
                    onChange={(event) =>
                      set({ interests: event.target.checked ? [...answers.interests, interest] : answers.interests.filter((i) => i !== interest) })
                    }
                  />
                  {t(`onboarding.interests.${interest}`)}
                </label>
              ))}
            </fieldset>
            {trigger === "first-run" && spacesToHide(PERSONAS.find((p) => p.id === answers.persona) ?? null).length > 0 && (
              <label className="onboarding-check">
                <input type="checkbox" checked={answers.startSmall} onChange={(event) => set({ startSmall: event.target.checked })} />
                {t("onboarding.startSmall.label")}
              </label>
            )}
          </section>
        )}
        {step === "reco" && (
          <RecoStep
            answers={answers}
            catalog={catalog}
            installed={installed}
            onInstalled={(id) => setInstalled((known) => (known.ids === null ? known : { ...known, ids: [...known.ids, id] }))}
          />
        )}
        {step === "wrapup" && (
          <section>
            <h1>{t("onboarding.usage.title")}</h1>
            <div role="radiogroup" className="onboarding-usage">
              {(["personal", "work", "unspecified"] as UsageType[]).map((type) => (
                <label key={type} className="onboarding-check">
                  <input type="radio" name="usage-type" checked={answers.usageType === type} onChange={() => set({ usageType: type })} />
                  {t(`onboarding.usage.${type}`)}
                </label>
              ))}
            </div>
            <label className="onboarding-field">
              {t("onboarding.usage.emailLabel")}
              <input
                type="email"
                value={answers.email}
                placeholder={t("onboarding.usage.emailPlaceholder")}
                onChange={(event) => set({ email: event.target.value })}
              />
            </label>
            <p className="onboarding-hint">
              {answers.email.trim() !== "" && !emailLooksValid(answers.email) ? t("onboarding.usage.emailInvalid") : t("onboarding.usage.emailHint")}
            </p>
            <label className="onboarding-check">
              <input type="checkbox" checked={answers.newsletter} onChange={(event) => set({ newsletter: event.target.checked })} />
              {t("onboarding.usage.newsletter")}
            </label>
            <h2>{t("onboarding.analytics.title")}</h2>
            <label className="onboarding-check">
              <input type="checkbox" checked={answers.analytics} onChange={(event) => set({ analytics: event.target.checked })} />
              {t("onboarding.analytics.checkbox")}
            </label>
            <button type="button" className="link-button" onClick={openPrivacy}>
              {t("onboarding.analytics.privacy")}
            </button>
            {trigger === "reopen" && <p className="onboarding-hint">{t("onboarding.rerunNote")}</p>}
          </section>
        )}
      </div>
      <footer className="onboarding-foot">
        <span className={error ? "onboarding-error" : "onboarding-step"} role={error ? "alert" : undefined}>
          {error ?? (steps.length > 1 ? t("onboarding.stepOf", { n: index + 1, total: steps.length }) : "")}
        </span>
        <button type="button" className="button" disabled={finishing || (index === 0 && step !== "terms" && trigger !== "reopen")} onClick={back}>
          {backLabel}
        </button>
        <button type="button" className="button primary" data-primary disabled={!primaryEnabled} onClick={() => (last ? void finish() : setIndex(index + 1))}>
          {primaryLabel}
        </button>
      </footer>
    </div>
  );
}

const SURFACES: Surface[] = ["glass", "frosted", "solid"];
const THEMES = ["auto", "light", "dark"] as const;
const ACCENTS: Accent[] = ["blue", "red"];

function AppearanceStep({ config, frost }: { config: AppConfig; frost: boolean | null }) {
  const { t } = useI18n();
  const surfaces = frost === false ? (["solid"] as Surface[]) : SURFACES;
  const theme = configTheme(config) ?? "auto";
  const card = (group: string, value: string, checked: boolean, onPick: () => void) => (
    <button
      key={value}
      type="button"
      role="radio"
      aria-checked={checked}
      className="onboarding-card preview"
      data-preview={`${group}-${value}`}
      onClick={onPick}
    >
      <span className="preview-panel" aria-hidden="true" />
      {t(`settings.appearance.${group}${value[0]!.toUpperCase()}${value.slice(1)}`)}
      {group === "surface" && <small>{t(`onboarding.appearance.${value}Hint`)}</small>}
    </button>
  );
  return (
    <section>
      <h1>{t("onboarding.appearance.title")}</h1>
      <p className="onboarding-sub">{t("onboarding.appearance.subtitle")}</p>
      <h2>{t("onboarding.appearance.surface")}</h2>
      <div className="onboarding-cards" role="radiogroup">
        {surfaces.map((surface) => card("surface", surface, configSurface(config) === surface, () => setConfig((c) => withSurface(c, surface))))}
      </div>
      {frost === false && <p className="onboarding-hint">{t("onboarding.appearance.noFrost")}</p>}
      <h2>{t("onboarding.appearance.theme")}</h2>
      <div className="onboarding-cards" role="radiogroup">
        {THEMES.map((value) =>
          card("theme", value, theme === value, () =>
            setConfig((c) => {
              const next = { ...c };
              if (value === "auto") delete next.theme;
              else next.theme = value;
              return next;
            }),
          ),
        )}
      </div>
      <h2>{t("onboarding.appearance.accent")}</h2>
      <div className="onboarding-cards" role="radiogroup">
        {ACCENTS.map((accent) =>
          card("accent", accent, configAccent(config) === accent, () =>
            setConfig((c) => {
              const next = { ...c };
              if (accent === "red") next.accent = "red";
              else delete next.accent;
              return next;
            }),
          ),
        )}
      </div>
    </section>
  );
}

function RecoStep({
  answers,
  catalog,
  installed,
  onInstalled,
}: {
  answers: Answers;
  catalog: RecoCatalog & { done: boolean };
  installed: { ids: string[] | null; done: boolean };
  onInstalled: (id: string) => void;
}) {
  const { t } = useI18n();
  const persona = PERSONAS.find((p) => p.id === answers.persona) ?? null;
  const candidates = useMemo(() => recommendationCandidates(catalog.items, persona, answers.interests), [catalog.items, persona, answers.interests]);
  const builtins = registry.getAvailable();
  const covered = answers.interests
    .map((interest) => ({ interest, widgets: builtins.filter((m) => matchesInterest(m.tags ?? [], interest)).slice(0, 3) }))
    .filter((entry) => entry.widgets.length > 0);
  const missing: Interest[] = comingSoon(answers.interests, catalog.items);
  const loading = !catalog.done || !installed.done;
  return (
    <section>
      <h1>{t("onboarding.reco.title")}</h1>
      {loading ? (
        <p>{t("onboarding.reco.loading")}</p>
      ) : candidates.length === 0 && covered.length === 0 && missing.length === 0 ? (
        <p>{t("onboarding.reco.empty")}</p>
      ) : (
        <>
          {installed.ids === null && candidates.length > 0 && <p className="onboarding-hint">{t("onboarding.reco.installedUnknown")}</p>}
          <ul className="onboarding-reco">
            {candidates.map((item) => (
              <RecoRow key={item.id} item={item} entry={catalog.entries.get(item.id)} installedIds={installed.ids} onInstalled={onInstalled} />
            ))}
          </ul>
          {covered.map(({ interest, widgets }) => (
            <p key={interest} className="onboarding-hint" data-covered={interest}>
              {t("onboarding.reco.coveredHint", { interest: t(`onboarding.interests.${interest}`), widgets: widgets.map((m) => moduleName(m, t)).join(", ") })}
            </p>
          ))}
          {missing.length > 0 && (
            <div data-coming-soon>
              <p>{t("onboarding.reco.comingSoon")}</p>
              <p className="onboarding-hint">{missing.map((interest) => t(`onboarding.interests.${interest}`)).join(", ")}</p>
              <p className="onboarding-hint">{t("onboarding.reco.comingSoonHint")}</p>
            </div>
          )}
        </>
      )}
    </section>
  );
}

// One recommended widget with its toggle (see toggleRecommendation).
function RecoRow({
  item,
  entry,
  installedIds,
  onInstalled,
}: {
  item: CatalogWidget;
  entry: WidgetItem | undefined;
  installedIds: string[] | null;
  onInstalled: (id: string) => void;
}) {
  const { t } = useI18n();
  const layout = layoutStore().use();
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const installed = installedIds !== null && installedIds.includes(item.id);
  // Without the installed list only the widgets known to be installed can be switched.
  const disabled = busy || (!installed && (installedIds === null || entry === undefined));
  const toggle = (on: boolean) => {
    setBusy(true);
    setFailed(false);
    void toggleRecommendation(
      {
        mutateLayout: (change) => layoutStore().mutate(change),
        install: () => (entry === undefined ? Promise.reject(new Error("no catalog entry")) : installRecommended(entry)),
      },
      item.id,
      installed,
      on,
    )
      .then(
        (nowInstalled) => {
          if (nowInstalled && !installed) onInstalled(item.id);
        },
        (error: unknown) => {
          log.warn(`recomendación ${item.id}: ${describeError(error)}`);
          setFailed(true);
        },
      )
      .finally(() => setBusy(false));
  };
  return (
    <li data-reco={item.id}>
      <strong>{item.name}</strong> <span>{shortDescription(item.description ?? "")}</span>
      <input
        type="checkbox"
        checked={installed && isEnabled(layout, item.id)}
        disabled={disabled}
        aria-label={item.name}
        onChange={(event) => toggle(event.currentTarget.checked)}
      />
      {busy && !installed && <span className="onboarding-hint">{t("catalog.installing")}</span>}
      {failed && (
        <p className="onboarding-hint" role="alert">
          {t("onboarding.reco.installError")}
        </p>
      )}
    </li>
  );
}
