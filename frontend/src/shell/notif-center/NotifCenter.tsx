import { Bell, Check, Trash2 } from "../../ui/lucide";
import { useEffect, useState } from "react";
import { moduleName, useI18n } from "../../i18n";
import { notificationHistoryStore, type NoticeRecord } from "../../records";
import { EmptyState } from "../../ui";
import { Modal } from "../../ui/modal";
import { registry } from "../../widgets";
import { notificationHistory } from "../../widgets/notif-history";
import { badgeKeys, centreRows, rowBadges, rowId, sourceName } from "./model";
import "./notif-center.css";

// The notification centre: the history of what was notified, newest first.
// Opening it acknowledges what it shows, which turns the tray's bell off; the
// rows that were unseen keep their mark while it stays open, and what
// arrives meanwhile can be acknowledged from here.
export function NotifCenter({ onClose }: { onClose: () => void }) {
  const { t, tn, locale } = useI18n();
  const history = notificationHistoryStore().use();
  const records = Array.isArray(history.records) ? history.records : [];
  const [unseenAtOpen] = useState(() => new Set(records.filter((record) => !record.read).map(rowId)));
  const [confirming, setConfirming] = useState(false);
  useEffect(() => {
    void notificationHistory.acknowledge();
  }, []);

  const rows = centreRows(records);
  const unread = records.filter((record) => !record.read).length;
  const widgetName = (id: string) => {
    const module = registry.find(id);
    return module ? moduleName(module, t) : null;
  };
  const when = (atMs: number) => new Date(atMs).toLocaleString(locale, { dateStyle: "short", timeStyle: "short" });
  const clear = () => {
    setConfirming(false);
    void notificationHistoryStore().mutate((current) => ({ ...current, records: [] }));
  };

  const actions = (
    <span className="notif-center-actions">
      {unread > 0 && (
        <button type="button" className="button" title={t("notifCenter.ackAllHint")} onClick={() => void notificationHistory.acknowledge()}>
          <Check size={13} aria-hidden="true" />
          {t("notifCenter.ackAll")}
        </button>
      )}
      {records.length > 0 && (
        <button
          type="button"
          className="icon-button"
          aria-label={t("notifCenter.clear")}
          title={t("notifCenter.clearHint")}
          onClick={() => setConfirming(true)}
        >
          <Trash2 size={14} />
        </button>
      )}
    </span>
  );

  return (
    <Modal title={t("notifCenter.title")} onClose={onClose} headerAction={actions} sectionClassName="notif-center">
      <div data-notif-center>
        {confirming && (
          <div className="notif-center-confirm" role="alert">
            <span>{t("notifCenter.confirmClear")}</span>
            <button type="button" className="button button-danger" onClick={clear}>
              {t("notifCenter.clearYes")}
            </button>
            <button type="button" className="button" onClick={() => setConfirming(false)}>
              {t("common.cancel")}
            </button>
          </div>
        )}
        {rows.length === 0 ? (
          <EmptyState icon={Bell} title={t("notifCenter.empty")} hint={t("notifCenter.emptyHint")} />
        ) : (
          <>
            <p className="notif-center-summary">
              {unread > 0 ? tn("notifCenter.unreadOf", unread, { total: records.length }) : tn("notifCenter.allRead", records.length)}
            </p>
            <ul className="notif-center-rows">
              {rows.map((record) => (
                <Row
                  key={rowId(record)}
                  record={record}
                  fresh={!record.read || unseenAtOpen.has(rowId(record))}
                  source={sourceName(record.source, t, widgetName)}
                  when={when(record.at_ms)}
                />
              ))}
            </ul>
          </>
        )}
      </div>
    </Modal>
  );
}

function Row({ record, fresh, source, when }: { record: NoticeRecord; fresh: boolean; source: string; when: string }) {
  const { t } = useI18n();
  const empty = record.title === "" && record.body === "";
  return (
    <li className={`notif-center-row${fresh ? " notif-center-fresh" : ""}`} data-notif-row={record.key}>
      <div className="notif-center-head">
        <span className="notif-center-source">{source}</span>
        <time dateTime={new Date(record.at_ms).toISOString()}>{when}</time>
      </div>
      <strong>{empty ? t("notifCenter.noText") : record.title}</strong>
      {record.body !== "" && <p>{record.body}</p>}
      <div className="notif-center-foot">
        {rowBadges(record).map((badge) => {
          const keys = badgeKeys(badge);
          return (
            <span key={badge} className={`notif-center-badge notif-center-badge-${badge}`} title={t(keys.hint)}>
              {t(keys.label)}
            </span>
          );
        })}
        {!record.read && (
          <button
            type="button"
            className="button"
            title={t("notifCenter.ackOneHint")}
            onClick={() => void notificationHistory.acknowledge((other) => other.key === record.key && other.at_ms === record.at_ms)}
          >
            {t("notifCenter.ackOne")}
          </button>
        )}
      </div>
    </li>
  );
}
