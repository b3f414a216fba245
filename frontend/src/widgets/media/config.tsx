import { useI18n } from "../../i18n";
import { mediaConfig } from "./store";

export function MediaConfig() {
  const { t } = useI18n();
  const { logHistory } = mediaConfig.use();
  return (
    <label className="settings-row">
      <input type="checkbox" checked={logHistory} onChange={(event) => void mediaConfig.set({ logHistory: event.target.checked })} />
      {t("media.cfg.logHistory")}
    </label>
  );
}
