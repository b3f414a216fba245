import { Construction } from "./icons";
import { useI18n } from "../i18n";

// The body of a widget whose own panel has not been built yet.
export function Pending({ id }: { id: string }) {
  const { t } = useI18n();
  const name = t(`${id}.name`);
  return (
    <div className="widget-pending" role="note" data-pending={id}>
      <Construction size={18} aria-hidden="true" />
      <span>{t("app.pending", { widget: name === `${id}.name` ? id : name })}</span>
    </div>
  );
}
