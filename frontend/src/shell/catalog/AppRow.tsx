import { Check, Globe } from "../../ui/lucide";
import type { AppStatus } from "../../commands/desktop";
import { openInstallUrl } from "../../commands/catalog";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { refusalText } from "./refusals";
import { ItemIcon } from "./ItemIcon";
import { pickInstaller, type AppItem } from "../../widgets/catalog-model";
import { RowTags } from "./RowTags";
import { THIS_OS } from "./rows";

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
                props.onError(null);
                openInstallUrl(installer.installerUrl).catch((error: unknown) => props.onError(`${t("catalog.installError")}: ${refusalText(error, t)}`));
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
