import { useRef, useState } from "react";
import { readCatalog } from "../../../catalog/model";
import { fetchCatalogUrl } from "../../../commands/catalog";
import { popoverAction } from "../../../commands/windows";
import { useI18n, type Translator } from "../../../i18n";
import { appConfigStore, deviceList, deviceStore } from "../../../records";
import { SettingCheck, SettingNotice, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { addCatalogUrl, type CatalogAddOutcome } from "../model";

const ignore = () => undefined;

// A further catalog counts when it answers a document with readable items.
async function catalogCheck(url: string): Promise<number | null> {
  const document = await fetchCatalogUrl(url);
  if (document === null) return null;
  return readCatalog(document, "es", url).items.length;
}

export function CatalogPane({ frame, close }: SettingsSectionProps) {
  const { t } = useI18n();
  const config = appConfigStore().use();

  const browse = () => {
    if (frame === "window") {
      void popoverAction("open-catalog").catch(ignore).finally(close);
    } else {
      window.dispatchEvent(new Event("trovane:open-catalog"));
    }
  };

  return (
    <>
      <SettingsSection setting="catalog" title={t("settings.catalog")} hint={t("settings.catalogManageHint")}>
        <div className="settings-actions">
          <button type="button" className="button-primary" data-browse-catalog onClick={browse}>
            {t("catalog.open")}
          </button>
        </div>
        <SettingCheck
          setting="plugin-autoupdate"
          label={t("settings.pluginAutoUpdate")}
          hint={t("settings.pluginAutoUpdateHint")}
          checked={config.pluginAutoUpdateDisabled !== true}
          onChange={(on) => void appConfigStore().set({ pluginAutoUpdateDisabled: !on })}
        />
      </SettingsSection>
      <CatalogSources />
      <LocalInstall />
    </>
  );
}

function outcomeText(t: Translator["t"], outcome: CatalogAddOutcome): { tone: "error" | "info"; text: string } | null {
  switch (outcome.kind) {
    case "blank":
      return null;
    case "invalid":
      return { tone: "error", text: t("settings.catalogs.urlInvalid") };
    case "dup":
      return { tone: "error", text: t("settings.catalogs.urlDup") };
    case "unreachable":
      return { tone: "error", text: t("settings.catalogs.urlUnreachable") };
    case "empty":
      return { tone: "error", text: t("settings.catalogs.urlEmpty") };
    case "ok":
      return { tone: "info", text: t("settings.catalogs.urlOk", { count: outcome.count }) };
    case "unchecked":
      return { tone: "info", text: t("settings.catalogs.urlUnchecked") };
  }
}

function CatalogSources() {
  const { t } = useI18n();
  const device = deviceStore().use();
  const urls = deviceList(device, "catalogUrls");
  const [text, setText] = useState("");
  const [checking, setChecking] = useState(false);
  const [notice, setNotice] = useState<{ tone: "error" | "info"; text: string } | null>(null);
  const busy = useRef(false);

  const add = async () => {
    if (busy.current) return;
    busy.current = true;
    setChecking(true);
    try {
      const outcome = await addCatalogUrl(text, deviceList(deviceStore().get(), "catalogUrls"), catalogCheck);
      setNotice(outcomeText(t, outcome));
      if (outcome.kind === "ok" || outcome.kind === "unchecked") {
        setText("");
        const url = outcome.url;
        await deviceStore().mutate((current) => ({ ...current, catalogUrls: [...deviceList(current, "catalogUrls"), url] }));
      }
    } finally {
      busy.current = false;
      setChecking(false);
    }
  };

  const remove = (url: string) =>
    void deviceStore().mutate((current) => ({ ...current, catalogUrls: deviceList(current, "catalogUrls").filter((u) => u !== url) }));

  return (
    <SettingsSection setting="catalog-sources" title={t("settings.catalogs.title")} hint={t("settings.catalogs.hint")}>
      {urls.length > 0 && (
        <ul className="settings-list" data-catalog-urls>
          {urls.map((url) => (
            <li key={url} className="settings-list-row">
              <span className="settings-mono">{url}</span>
              <button type="button" className="button" onClick={() => remove(url)}>
                {t("settings.catalogs.remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="settings-inline">
        <input
          type="url"
          className="settings-input"
          data-catalog-url
          value={text}
          disabled={checking}
          placeholder={t("settings.catalogs.urlPlaceholder")}
          onChange={(event) => setText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void add();
            }
          }}
        />
        <button type="button" className="button" data-catalog-add disabled={checking} onClick={() => void add()}>
          {checking ? t("settings.catalogs.urlChecking") : t("settings.catalogs.add")}
        </button>
      </div>
      {notice && <SettingNotice tone={notice.tone}>{notice.text}</SettingNotice>}
    </SettingsSection>
  );
}

function LocalInstall() {
  const { t } = useI18n();
  return (
    <SettingsSection setting="catalog-local-install" title={t("settings.catalogs.localTitle")} hint={t("settings.catalogs.localHint")}>
      <div className="settings-inline">
        <input
          type="text"
          className="settings-input"
          disabled
          aria-label={t("settings.catalogs.localTitle")}
          placeholder={t("settings.catalogs.localPlaceholder")}
        />
        <button type="button" className="button" disabled>
          {t("settings.catalogs.install")}
        </button>
      </div>
      <SettingNotice tone="info">{t("settings.unavailable")}</SettingNotice>
      <p className="settings-warn">{t("settings.catalogs.remoteWarn")}</p>
      <p className="settings-warn">{t("settings.catalogs.localWarn")}</p>
    </SettingsSection>
  );
}
