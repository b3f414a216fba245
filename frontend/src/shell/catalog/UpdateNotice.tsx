import { useEffect, useRef, useState } from "react";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { settings } from "../../settings";
import { heldOffer, installOfferedUpdate, runUpdateCheck, useUpdateStatus } from "../updater/flow";
import type { CatalogHealth } from "../../widgets/catalog-client";
import { noticeCondition, updateNotice } from "./update-notice";

// The update notice at the top of the catalog view, with the updater's action.
export function UpdateNotice(props: { health: CatalogHealth; blocked: number; blockedRequired: string | null; running: string | null }) {
  const { t } = useI18n();
  const updater = useUpdateStatus();
  const [installing, setInstalling] = useState(false);
  const condition = noticeCondition(props.health, props.blocked);
  const held = useRef(false);
  useEffect(() => {
    if (condition && !held.current) void runUpdateCheck(false);
    held.current = condition;
  }, [condition]);

  const notice = updateNotice({ ...props, updater, installing });
  if (notice === null) return null;
  const install = () => {
    const offer = heldOffer();
    if (offer === null || installing) return;
    setInstalling(true);
    installOfferedUpdate(offer).catch(() => setInstalling(false));
  };
  return (
    <div
      className={`catalog-notice catalog-notice-${notice.severity}`}
      role="status"
      data-catalog-notice={notice.notPublishedYet ? "not-yet" : notice.severity}
    >
      <strong>{t(notice.title)}</strong>
      <span data-catalog-notice-reason>{t(notice.reason.key, notice.reason.params)}</span>
      <span data-catalog-notice-outcome>{t(notice.outcome.key, notice.outcome.params)}</span>
      {notice.action === "install" && (
        <button type="button" className="button-primary" data-catalog-notice-install disabled={installing} onClick={install}>
          {installing ? t("catalog.updateApp.installing") : t("catalog.updateApp.action")}
        </button>
      )}
      {notice.action === "download" && (
        <button type="button" className="button" data-catalog-notice-download onClick={() => void openLink(settings.downloadsPage).catch(() => undefined)}>
          {t("catalog.updateApp.download")}
        </button>
      )}
    </div>
  );
}
