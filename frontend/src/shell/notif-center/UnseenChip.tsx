import { Bell } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import { notificationHistoryStore } from "../../records";

// The status bar's count of unseen notifications; a click opens the centre.
export function UnseenChip({ onOpen }: { onOpen: () => void }) {
  const { t, tn } = useI18n();
  const history = notificationHistoryStore().use();
  const unseen = Array.isArray(history.records) ? history.records.filter((record) => !record.read).length : 0;
  if (unseen === 0) return null;
  return (
    <button type="button" className="chip" title={t("notifCenter.statusHint")} data-unseen-notifications onClick={onOpen}>
      <Bell size={12} aria-hidden="true" />
      {tn("notifCenter.statusItem", unseen)}
    </button>
  );
}
