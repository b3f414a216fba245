import { Check } from "../../ui/lucide";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { fetchCatalogMedia } from "../../commands/catalog";
import { useI18n } from "../../i18n";
import { ItemIcon } from "./ItemIcon";
import { isOlderThanInstalled, isUpdatable, itemCompatibility, type WidgetItem } from "../../widgets/catalog-model";
import { RowTags } from "./RowTags";

// One widget row of the catalog view: its state, its actions and its picture.

// One answer per picture address for the life of the page.
const mediaAnswers = new Map<string, Promise<string | null>>();
function mediaOf(url: string): Promise<string | null> {
  let answer = mediaAnswers.get(url);
  if (answer === undefined) {
    answer = fetchCatalogMedia(url).catch(() => null);
    mediaAnswers.set(url, answer);
  }
  return answer;
}

export interface WidgetRowProps {
  item: WidgetItem;
  source: string | null;
  installedVersion: string | null;
  shipped: boolean;
  running: string | null;
  // The updater offers a newer version of the application.
  updateOffered: boolean;
  isNew: boolean;
  busy: boolean;
  error: string | null;
  focused: boolean;
  focusCount: number;
  activeTag: string | null;
  previewOpen: boolean;
  onPreview: (open: boolean) => void;
  onTag: (tag: string) => void;
  onInstall: () => void;
  onUninstall: () => void;
  onGoTo?: () => void;
}

export function WidgetRow(props: WidgetRowProps) {
  const { t } = useI18n();
  const { item, installedVersion } = props;
  const row = useRef<HTMLLIElement>(null);
  const compatibility = itemCompatibility(item, props.running);
  const installed = installedVersion !== null;
  const older = isOlderThanInstalled(item, installedVersion);
  const updatable = isUpdatable(item, installedVersion, props.running);
  const upToDate = installed && !older && !updatable;

  const { focused, focusCount } = props;
  useEffect(() => {
    if (focused) row.current?.scrollIntoView?.({ block: "center" });
  }, [focused, focusCount]);

  let action: ReactNode;
  if (!compatibility.ok) {
    action = (
      <span className="catalog-blocked" data-catalog-blocked>
        {compatibility.reason === "app" ? t("catalog.updateApp.itemNeeds", { required: compatibility.required }) : t("catalog.incompatible")}
      </span>
    );
  } else if (upToDate) {
    action = <Check size={16} aria-label={t("catalog.upToDate")} data-catalog-installed />;
  } else if (older) {
    // An older version is never offered as an update: only this explicit choice installs it.
    action = (
      <button type="button" className="button" data-catalog-downgrade disabled={props.busy} onClick={props.onInstall}>
        {t("catalog.installOlder", { version: item.version })}
      </button>
    );
  } else {
    action = (
      <button
        type="button"
        className="button-primary"
        data-catalog-install
        disabled={props.busy || (item.minAppVersion !== undefined && props.running === null)}
        onClick={props.onInstall}
      >
        {props.busy ? t("catalog.installing") : updatable ? t("catalog.update") : t("catalog.install")}
      </button>
    );
  }

  return (
    <li ref={row} className={props.focused ? "catalog-row catalog-row-focused" : "catalog-row"} data-catalog-item={item.id}>
      <div className="catalog-row-icon">
        <ItemIcon source={{ kind: "named", name: item.icon }} size={20} />
      </div>
      <div className="catalog-row-body">
        <div className="catalog-row-title">
          {item.media ? (
            <button type="button" className="catalog-name-button" data-catalog-preview onClick={() => props.onPreview(!props.previewOpen)}>
              {item.name}
            </button>
          ) : (
            <span className="catalog-name">{item.name}</span>
          )}
          <span className="catalog-version">v{item.version}</span>
          {props.isNew && <span className="catalog-badge">{t("catalog.status.new")}</span>}
          {props.source !== null && <span className="catalog-source">{props.source}</span>}
        </div>
        {item.description && <p className="catalog-description">{item.description}</p>}
        {older && (
          <p className="catalog-older" data-catalog-older>
            {t("catalog.olderThanInstalled", { installed: installedVersion ?? "", version: item.version })}
          </p>
        )}
        {!compatibility.ok && (
          <p className="catalog-note">
            {compatibility.reason === "app"
              ? t("catalog.updateApp.itemRequiresApp", { required: compatibility.required, current: props.running ?? "?" })
              : t("catalog.updateApp.itemRequiresApi", { required: compatibility.required })}
            {compatibility.reason === "app" && !props.updateOffered && ` ${t("catalog.updateApp.itemNotYet")}`}
          </p>
        )}
        <RowTags tags={item.tags} activeTag={props.activeTag} onTag={props.onTag} />
        {props.previewOpen && item.media && <Preview url={item.media.screenshot} alt={item.media.alt ?? item.name} icon={item.icon} />}
        {props.error !== null && (
          <p className="catalog-error" role="alert" data-catalog-error>
            {props.error}
          </p>
        )}
      </div>
      <div className="catalog-row-actions">
        {action}
        {installed && props.onGoTo && (
          <button type="button" className="button" data-catalog-goto onClick={props.onGoTo}>
            {t("catalog.goTo")}
          </button>
        )}
        {installed && !props.shipped && (
          <button type="button" className="button" data-catalog-uninstall disabled={props.busy} onClick={props.onUninstall}>
            {t("catalog.uninstall")}
          </button>
        )}
      </div>
    </li>
  );
}

function Preview(props: { url: string; alt: string; icon: string | undefined }) {
  const [image, setImage] = useState<string | null | undefined>(undefined);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let live = true;
    void mediaOf(props.url).then((answer) => {
      if (live) setImage(answer);
    });
    return () => {
      live = false;
    };
  }, [props.url]);
  return (
    <div className="catalog-preview" aria-busy={image === undefined} data-catalog-media>
      {image && !broken ? (
        <img src={image} alt={props.alt} onError={() => setBroken(true)} />
      ) : (
        image !== undefined && <ItemIcon source={{ kind: "named", name: props.icon }} size={28} />
      )}
    </div>
  );
}
