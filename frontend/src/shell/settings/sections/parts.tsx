import { useCallback, useEffect, useState, type ReactNode } from "react";
import { isPermissionGranted, requestPermission } from "../../../host";
import { useI18n } from "../../../i18n";
import { versionOnce } from "../../clipboard";
import type { Permission } from "./model";

// Small pieces the notification and application sections share.

// The notification centre's log lives with the shared records.
export { notificationHistoryStore } from "../../../records/notif-history";

// The desktop's notification permission, read once per mount. A failed read
// counts as not asked yet, so the section offers to ask.
export function usePermission(): { permission: Permission | null; request: () => Promise<Permission> } {
  const [permission, setPermission] = useState<Permission | null>(null);
  useEffect(() => {
    let live = true;
    isPermissionGranted().then(
      (granted) => live && setPermission(granted ? "granted" : "denied"),
      () => live && setPermission("default"),
    );
    return () => {
      live = false;
    };
  }, []);
  const request = useCallback(async (): Promise<Permission> => {
    const answer: Permission = await requestPermission().then(
      (state) => (state === "granted" ? "granted" : "denied"),
      () => "denied" as const,
    );
    setPermission(answer);
    return answer;
  }, []);
  return { permission, request };
}

export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void versionOnce().then((value) => live && setVersion(value));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

// A question asked in place, with its two answers.
export function ConfirmRow({
  question,
  yes,
  no,
  onYes,
  onNo,
  busy = false,
}: {
  question: ReactNode;
  yes: string;
  no: string;
  onYes: () => void;
  onNo: () => void;
  busy?: boolean;
}) {
  return (
    <div className="settings-confirm" role="group">
      <p className="settings-confirm-question">{question}</p>
      <span className="settings-confirm-buttons">
        <button type="button" className="button" disabled={busy} onClick={onNo}>
          {no}
        </button>
        <button type="button" className="button-danger" disabled={busy} onClick={onYes}>
          {yes}
        </button>
      </span>
    </div>
  );
}

// A label key that no table holds yet falls back to the given name.
export function useLabel(): (key: string | undefined, name: string) => string {
  const { t } = useI18n();
  return (key, name) => {
    if (key === undefined) return name;
    const text = t(key);
    return text === key ? name : text;
  };
}
