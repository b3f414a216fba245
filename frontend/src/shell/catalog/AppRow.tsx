import { useState } from "react";
import { Check, Globe } from "../../ui/lucide";
import type { AppStatus } from "../../commands/desktop";
import { openInstallUrl } from "../../commands/catalog";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { describeError, moduleLogger } from "../../log";
import { ItemIcon } from "./ItemIcon";
import { pickInstaller, type AppItem } from "../../widgets/catalog-model";
import { RowTags } from "./RowTags";
import { THIS_OS } from "./rows";

const log = moduleLogger("catalog");

// One companion application row: its installer opens in the browser; an
// application this computer has shows a check mark and its own icon.
export function AppRow(props: {
  item: AppItem;
  source: string | null;
  status: AppStatus | undefined;
  error: string | null;
  activeTag: string | null;
  onTag: (tag: string) => void;
  onError: (text: string | null) => void;
}) {
  const { t } = useI18n();
  // The address handed to the browser: said on the row, for when no browser shows it.
  const [opened, setOpened] = useState<string | null>(null);
  const installer = pickInstaller(props.item, THIS_OS);
  const installed = props.status?.installed === true;
  return (
    <li className="catalog-row" data-catalog-app={props.item.id} data-installed={installed}>
      <div className="catalog-row-icon">
        <ItemIcon source={{ kind: "picture", url: props.status?.icon ?? null }} size={20} />
      </div>
      <div className="catalog-row-body">
        <div className="catalog-row-title">
          <span className="catalog-name">{props.item.name}</span>
          {installer?.version !== undefined && <span className="catalog-version">v{installer.version}</span>}
          {props.source !== null && <span className="catalog-source">{props.source}</span>}
        </div>
        {props.item.description && <p className="catalog-description">{props.item.description}</p>}
        <RowTags tags={props.item.tags} activeTag={props.activeTag} onTag={props.onTag} />
        {props.error !== null && <p className="catalog-error">{props.error}</p>}
        {props.error === null && opened !== null && (
          <p className="catalog-note" role="status">
            {t("catalog.installOpened", { url: opened })}
          </p>
        )}
      </div>
      <div className="catalog-row-actions">
        {installed ? (
          <Check size={16} aria-label={t("catalog.appInstalled")} data-catalog-installed />
        ) : (
          installer && (
            <button
              type="button"
              className="button-primary"
              data-catalog-install
              onClick={() => {
                const url = installer.installerUrl;
                props.onError(null);
                setOpened(null);
                openInstallUrl(url).then(
                  () => setOpened(url),
                  (error: unknown) => {
                    log.warn(`no se abrió el instalador ${url}: ${describeError(error)}`);
                    props.onError(t("catalog.installNoBrowser", { url }));
                  },
                );
              }}
            >
              {t("catalog.install")}
            </button>
          )
        )}
        {props.item.website && (
          <button
            type="button"
            className="icon-button"
            title={t("catalog.website")}
            aria-label={t("catalog.website")}
            onClick={() => void openLink(props.item.website as string).catch(() => undefined)}
          >
            <Globe size={14} />
          </button>
        )}
      </div>
    </li>
  );
}
