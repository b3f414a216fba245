import { useCallback, useEffect, useRef, useState } from "react";
import { readCatalog } from "../../../widgets/catalog-model";
import { fetchCatalogUrl } from "../../../commands/catalog";
import { bundledPluginsList, pluginsList, type InstalledPluginRow } from "../../../commands/plugins";
import { popoverAction } from "../../../commands/windows";
import { homeDir } from "../../../host";
import { useI18n, type Translator } from "../../../i18n";
import { appConfigStore, deviceList, deviceStore } from "../../../records";
import { pluginHostActions } from "../../../widgets/plugin-manifest";
import { refusalText } from "../../catalog/refusals";
import { SettingCheck, SettingNotice, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { addCatalogUrl, installedPluginLabel, type CatalogAddOutcome } from "../model";

const ignore = () => undefined;

// The plugins shipped with the application, read once per window.
let bundledIds: Promise<ReadonlySet<string>> | null = null;
function shippedPluginIds(): Promise<ReadonlySet<string>> {
  bundledIds ??= bundledPluginsList().then(
    (plugins) => new Set(Array.isArray(plugins) ? plugins.map((plugin) => plugin.id) : []),
    () => new Set<string>(),
  );
  return bundledIds;
}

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

  const [installed, setInstalled] = useState<readonly InstalledPluginRow[]>([]);
  const readInstalled = useCallback(
    () =>
      pluginsList().then(
        (rows) => setInstalled(Array.isArray(rows) ? rows : []),
        () => setInstalled([]),
      ),
    [],
  );
  useEffect(() => void readInstalled(), [readInstalled]);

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
      {installed.length > 0 && <InstalledPlugins rows={installed} reread={readInstalled} />}
      <CatalogSources />
      <LocalInstall installed={installed} onInstalled={readInstalled} />
    </>
  );
}

function InstalledPlugins({ rows, reread }: { rows: readonly InstalledPluginRow[]; reread: () => Promise<void> }) {
  const { t, locale } = useI18n();
  const [shipped, setShipped] = useState<ReadonlySet<string>>(new Set());
  const [removing, setRemoving] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void shippedPluginIds().then((ids) => live && setShipped(ids));
    return () => {
      live = false;
    };
  }, []);

  const uninstall = async (id: string) => {
    if (removing !== null) return;
    setRemoving(id);
    setFailure(null);
    try {
      // The plugin host unloads the widget and takes it off the layout; the other windows follow.
      await pluginHostActions().uninstallPlugin(id);
    } catch (error) {
      setFailure(`${t("settings.plugins.uninstallError")}: ${refusalText(error, t)}`);
    } finally {
      setRemoving(null);
      await reread();
    }
  };

  return (
    <SettingsSection setting="installed-plugins" title={t("settings.plugins.title")} hint={t("settings.plugins.hint")}>
      <ul className="settings-list" data-installed-plugins>
        {rows.map((row) => {
          const { name, version } = installedPluginLabel(row.id, row.manifest, locale);
          const bundled = shipped.has(row.id);
          return (
            <li key={row.id} className="settings-list-row" data-installed-plugin={row.id}>
              <span className="settings-row-text">
                <span className="settings-row-label">{name}</span>
                {version !== null && <span className="settings-hint">{t("settings.plugins.version", { v: version })}</span>}
              </span>
              <button
                type="button"
                className="button"
                data-uninstall={row.id}
                disabled={bundled || removing !== null}
                title={bundled ? t("settings.plugins.bundledHint") : undefined}
                onClick={() => void uninstall(row.id)}
              >
                {removing === row.id ? t("settings.plugins.uninstalling") : t("settings.plugins.uninstall")}
              </button>
            </li>
          );
        })}
      </ul>
      {failure !== null && <SettingNotice>{failure}</SettingNotice>}
    </SettingsSection>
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

function LocalInstall({ installed, onInstalled }: { installed: readonly InstalledPluginRow[]; onInstalled: () => Promise<void> }) {
  const { t } = useI18n();
  const [path, setPath] = useState("");
  const [home, setHome] = useState("~/");
  const [installing, setInstalling] = useState(false);
  // An "installed" notice names its plugin: it goes once that plugin has left the list.
  const [notice, setNotice] = useState<{ tone: "error" | "info"; text: string; id?: string; listed?: boolean } | null>(null);
  const listed = notice?.id !== undefined && installed.some((row) => row.id === notice.id);
  if (notice?.id !== undefined && listed !== (notice.listed === true)) setNotice(listed ? { ...notice, listed } : null);
  const busy = useRef(false);
  useEffect(() => {
    let live = true;
    homeDir().then(
      (dir) => live && typeof dir === "string" && setHome(dir.endsWith("/") ? dir : `${dir}/`),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const install = async () => {
    const folder = path.trim();
    if (folder === "" || busy.current) return;
    busy.current = true;
    setInstalling(true);
    setNotice(null);
    try {
      const id = await pluginHostActions().installFromFolder(folder);
      setPath("");
      setNotice({ tone: "info", text: t("settings.catalogs.installed", { id }), id });
    } catch (error) {
      setNotice({ tone: "error", text: `${t("settings.catalogs.installError")}: ${refusalText(error, t)}` });
    } finally {
      busy.current = false;
      setInstalling(false);
      await onInstalled();
    }
  };

  return (
    <SettingsSection setting="catalog-local-install" title={t("settings.catalogs.localTitle")} hint={t("settings.catalogs.localHint")}>
      <div className="settings-inline">
        <input
          type="text"
          className="settings-input"
          data-local-path
          value={path}
          disabled={installing}
          aria-label={t("settings.catalogs.localTitle")}
          placeholder={t("settings.catalogs.localPlaceholder", { home, pathSep: "/" })}
          onChange={(event) => setPath(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void install();
            }
          }}
        />
        <button type="button" className="button" data-local-install disabled={installing || path.trim() === ""} onClick={() => void install()}>
          {installing ? t("settings.catalogs.installing") : t("settings.catalogs.install")}
        </button>
      </div>
      {notice && <SettingNotice tone={notice.tone}>{notice.text}</SettingNotice>}
      <p className="settings-warn">{t("settings.catalogs.remoteWarn")}</p>
      <p className="settings-warn">{t("settings.catalogs.localWarn")}</p>
    </SettingsSection>
  );
}
