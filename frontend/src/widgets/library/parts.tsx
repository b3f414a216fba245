// The small pieces the library's views share: a flag that clears itself and
// the close button.
import { X } from "../../ui/lucide";
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";

export function useTimedFlag<T>(ms: number): [T | null, (value: T | null) => void] {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    if (value === null) return;
    const timers = clock();
    const timer = timers.setTimeout(() => setValue(null), ms);
    return () => timers.clearTimeout(timer);
  }, [value, ms]);
  return [value, setValue];
}

export function CloseButton({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  return (
    <button type="button" className="icon-button" aria-label={t("common.close")} title={t("common.close")} onClick={onClose}>
      <X size={14} aria-hidden="true" />
    </button>
  );
}
