import { useEffect, useState } from "react";
import { resetAllData } from "../../../commands/config";
import { openLink, openMailto, relaunchApp } from "../../../commands/shell";
import { popoverAction } from "../../../commands/windows";
import { autostartDisable } from "../../../host";
import { useI18n } from "../../../i18n";
import { CURRENT_PLATFORM } from "../../../lib/platform";
import { errorText } from "../../../log";
import { deviceFlag, deviceStore } from "../../../records";
import { settings } from "../../../settings";
import { resetUsage, setUsageEnabled, usageStore, usageSummary } from "../../../usage";
import { registry } from "../../../widgets";
import { firstrunStore, legalStore } from "../../onboarding/Onboarding";
import { TERMS_DATE, TERMS_VERSION } from "../../onboarding/model";
import { termsFor } from "../../onboarding/terms";
import { supportPage } from "../../tour/Helps";
import { SettingCheck, SettingNotice, SettingRow, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { acceptedTermsVersion, supportMailto, termsPages, type SupportKind } from "./model";
import { ConfirmRow, useAppVersion, useLabel } from "./parts";
import { AutoUpdateSwitch, UpdateControls } from "../../updater/UpdateViews";
import { SystemStatus } from "./SystemStatus";
import "./sections.css";

const ignore = () => undefined;

// The app pane: system status, statistics, terms, support, data reset,
// updates and support for the project.
export function AppSections(props: SettingsSectionProps) {
  return (
    <>
      {CURRENT_PLATFORM === "desktop" && <SystemStatus jumpTo={props.jumpTo} />}
      <TelemetrySection {...props} />
      <UsageSection />
      <TermsSection />
      <SupportSection />
      <ResetSection />
      <UpdatesSection />
      <ApoyoSection />
    </>
  );
}

function TelemetrySection({ frame, close }: SettingsSectionProps) {
  const { t } = useI18n();
  const device = deviceStore().use();
  const reopen = () => {
    if (frame === "window") {
      popoverAction("reopen-onboarding").then(close, ignore);
      return;
    }
    window.dispatchEvent(new Event("trovane:reopen-onboarding"));
    close();
  };
  return (
    <SettingsSection setting="telemetry" title={t("settings.telemetry.title")}>
      <SettingCheck
        label={t("settings.telemetry.enable")}
        hint={t("settings.telemetry.hint")}
        checked={deviceFlag(device, "telemetryEnabled")}
        onChange={(on) => void deviceStore().mutate((current) => ({ ...current, telemetryEnabled: on }))}
      />
      <SettingRow setting="onboarding" label={t("settings.reopenOnboarding")} hint={t("settings.reopenOnboardingHint")}>
        <button type="button" className="button" data-reopen-onboarding onClick={reopen}>
          {t("settings.reopenOnboarding")}
        </button>
      </SettingRow>
    </SettingsSection>
  );
}

function UsageSection() {
  const { t } = useI18n();
  const label = useLabel();
  const usage = usageStore().use();
  const [asking, setAsking] = useState(false);
  const [cleared, setCleared] = useState(false);
  const enabled = usage.enabled === true;
  const summary = usageSummary(usage);
  const anything = summary.totalOpens > 0 || summary.topWidget !== null || summary.activeDays > 0;
  const top = summary.topWidget === null ? null : registry.find(summary.topWidget);
  const topName = summary.topWidget === null ? "" : top ? label(top.nameKey, top.name) : summary.topWidget;

  const clear = () => {
    setAsking(false);
    resetUsage().then(() => setCleared(true), ignore);
  };

  return (
    <SettingsSection setting="usage" title={t("usage.title")}>
      <SettingCheck
        label={t("usage.enable")}
        hint={t("usage.hint")}
        checked={enabled}
        onChange={(on) => {
          setCleared(false);
          void setUsageEnabled(on).catch(ignore);
        }}
      />
      {enabled && !anything && <p className="settings-hint">{t("usage.none")}</p>}
      {enabled && anything && (
        <dl className="usage-figures" data-usage-figures>
          <dt>{t("usage.totalOpens")}</dt>
          <dd>{summary.totalOpens}</dd>
          {summary.topWidget !== null && (
            <>
              <dt>{t("usage.topWidget")}</dt>
              <dd>{topName}</dd>
            </>
          )}
          <dt>{t("usage.activeDays")}</dt>
          <dd>{summary.activeDays}</dd>
        </dl>
      )}
      {enabled && anything && !asking && (
        <button
          type="button"
          className="button settings-inline-button"
          onClick={() => {
            setCleared(false);
            setAsking(true);
          }}
        >
          {t("usage.clear")}
        </button>
      )}
      {asking && (
        <ConfirmRow question={t("usage.confirmClear")} yes={t("common.save")} no={t("settings.icloud.no")} onYes={clear} onNo={() => setAsking(false)} />
      )}
      {cleared && <SettingNotice tone="info">{t("usage.cleared")}</SettingNotice>}
    </SettingsSection>
  );
}

function TermsSection() {
  const { t, locale } = useI18n();
  const legal = legalStore().use();
  const [open, setOpen] = useState(false);
  const terms = termsFor(locale);
  const accepted = acceptedTermsVersion(legal.acceptedVersion);
  const pages = termsPages(settings.makerWebSite, locale, accepted, TERMS_VERSION);
  const line =
    accepted === TERMS_VERSION
      ? t("terms.value", { version: TERMS_VERSION, date: TERMS_DATE })
      : accepted !== null
        ? t("terms.valueOld", { version: accepted })
        : t("terms.notAccepted");
  const [openFailed, setOpenFailed] = useState<string | null>(null);
  const visit = (url: string) => {
    setOpenFailed(null);
    openLink(url).catch((error: unknown) => setOpenFailed(errorText(error)));
  };
  return (
    <SettingsSection setting="terms" title={terms.title}>
      <p className="settings-hint" data-terms-line>
        {line}
      </p>
      <div className="settings-buttons">
        <button type="button" className="button" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? t("terms.hide") : t("terms.view")}
        </button>
        <button type="button" className="button" onClick={() => visit(pages.online)}>
          {t("terms.online")}
        </button>
        {pages.accepted !== null && (
          <button type="button" className="button" data-terms-accepted onClick={() => visit(pages.accepted!)}>
            {t("terms.viewAccepted", { version: accepted ?? "" })}
          </button>
        )}
        <button type="button" className="button" onClick={() => visit(pages.privacy)}>
          {t("terms.privacy")}
        </button>
      </div>
      {openFailed !== null && <SettingNotice>{t("app.openFailed", { error: openFailed })}</SettingNotice>}
      {open && (
        <div className="terms-box" data-terms-text>
          <pre>{terms.text}</pre>
          <p className="settings-hint">{t("terms.contact", { address: settings.supportAddress })}</p>
        </div>
      )}
    </SettingsSection>
  );
}

function SupportSection() {
  const { t } = useI18n();
  const version = useAppVersion();
  const [failed, setFailed] = useState<string | null>(null);
  const write = (kind: SupportKind) => {
    setFailed(null);
    openMailto(supportMailto(settings.supportAddress, kind, version ?? "?", settings.productName, settings.platformName)).catch((error: unknown) =>
      setFailed(errorText(error)),
    );
  };
  return (
    <SettingsSection setting="support" title={t("support.title")} hint={t("support.hint")}>
      <div className="settings-buttons">
        <button type="button" className="button" data-support="problem" onClick={() => write("problem")}>
          {t("support.reportProblem")}
        </button>
        <button type="button" className="button" data-support="feature" onClick={() => write("feature")}>
          {t("support.requestFeature")}
        </button>
      </div>
      {failed !== null && <SettingNotice>{t("support.mailFailed", { error: failed })}</SettingNotice>}
    </SettingsSection>
  );
}

type ResetStep = "idle" | "warn1" | "warn2" | "working";

function ResetSection() {
  const { t } = useI18n();
  const [step, setStep] = useState<ResetStep>("idle");
  const [failed, setFailed] = useState<string | null>(null);

  // Autostart goes first so a relaunch into the erased folders does not
  // leave a login entry behind; its failure does not stop the reset.
  const confirm = async () => {
    setStep("working");
    setFailed(null);
    await autostartDisable().catch(ignore);
    try {
      await resetAllData();
      await relaunchApp();
    } catch (error) {
      setFailed(errorText(error));
      setStep("idle");
    }
  };

  return (
    <SettingsSection setting="reset" title={t("reset.title")} hint={t("reset.hint")}>
      {step === "idle" && (
        <button type="button" className="button-danger settings-inline-button" data-reset-step="start" onClick={() => setStep("warn1")}>
          {t("reset.button")}
        </button>
      )}
      {step === "warn1" && (
        <ConfirmRow question={t("reset.warn1")} yes={t("reset.continue")} no={t("common.cancel")} onYes={() => setStep("warn2")} onNo={() => setStep("idle")} />
      )}
      {(step === "warn2" || step === "working") && (
        <ConfirmRow
          question={t("reset.warn2")}
          yes={step === "working" ? t("reset.working") : t("reset.confirm")}
          no={t("common.cancel")}
          busy={step === "working"}
          onYes={() => void confirm()}
          onNo={() => setStep("idle")}
        />
      )}
      {failed !== null && <SettingNotice>{t("reset.failed", { error: failed })}</SettingNotice>}
    </SettingsSection>
  );
}

function UpdatesSection() {
  const { t } = useI18n();
  const version = useAppVersion();
  return (
    <SettingsSection setting="updates" title={t("settings.updates.title")}>
      {version !== null && (
        <p className="settings-hint" data-app-version>
          {t("settings.updates.current", { v: version })}
        </p>
      )}
      <AutoUpdateSwitch
        render={(checked, onChange) => (
          <SettingCheck setting="app-autoupdate" label={t("settings.autoUpdate")} hint={t("settings.autoUpdateHint")} checked={checked} onChange={onChange} />
        )}
      />
      <UpdateControls />
    </SettingsSection>
  );
}

function ApoyoSection() {
  const { t, locale } = useI18n();
  const firstrun = firstrunStore().use();
  const [now, setNow] = useState(() => Date.now());
  const until = typeof firstrun.apoyoHeartHiddenUntil === "number" ? firstrun.apoyoHeartHiddenUntil : null;
  const hidden = until !== null && until > now;
  // The line goes by itself once the hiding instant has passed.
  useEffect(() => {
    if (!hidden || until === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.min(until - now, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [hidden, until, now]);
  const show = () =>
    void firstrunStore().mutate((current) => {
      const next = { ...current };
      delete next.apoyoHeartHiddenUntil;
      return next;
    });
  return (
    <SettingsSection setting="apoyo" title={t("settings.apoyo.title")} hint={t("settings.apoyo.hint")}>
      <div className="settings-buttons">
        <button type="button" className="button" data-apoyo-open onClick={() => void openLink(supportPage(locale)).catch(ignore)}>
          {t("settings.apoyo.button")}
        </button>
      </div>
      {hidden && (
        <SettingRow label={t("settings.apoyo.hidden", { date: new Intl.DateTimeFormat(locale, { day: "numeric", month: "long" }).format(until) })}>
          <button type="button" className="button" data-apoyo-show onClick={show}>
            {t("settings.apoyo.show")}
          </button>
        </SettingRow>
      )}
    </SettingsSection>
  );
}
