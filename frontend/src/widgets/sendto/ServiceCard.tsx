// The card about the LAN service itself: a start that failed, else a firewall that blocks it and the button that opens it.
import { Loader, ShieldAlert } from "../../ui/lucide";
import type { Firewall } from "./firewall";
import { ICON, type Translate } from "./model";

export function ServiceCard({ t, startError, firewall }: { t: Translate; startError: string | null; firewall: Firewall }) {
  if (startError !== null) {
    return (
      <div className="st-card st-error" data-card="start-failed">
        <p className="st-card-title">{t("sendto.startFailedTitle")}</p>
        <p>{t("sendto.startFailedBody")}</p>
        <p className="st-mono">{startError}</p>
      </div>
    );
  }
  const { status, granting, error } = firewall;
  if (status === null || !status.supported || status.allowed) return null;
  return (
    <div className="st-card st-firewall" data-card="firewall">
      <p className="st-card-title">
        <ShieldAlert size={ICON} aria-hidden="true" /> {t("sendto.fwTitle")}
      </p>
      <p>{t("sendto.fwBody")}</p>
      <button type="button" className="button-primary" data-action="grant-firewall" disabled={granting} onClick={firewall.grant}>
        {granting ? (
          <>
            <Loader className="st-spin" size={ICON} aria-hidden="true" /> {t("sendto.fwFixing")}
          </>
        ) : (
          t("sendto.fwButton")
        )}
      </button>
      {error !== null && (
        <>
          <p className="st-error-text">{error}</p>
          <p className="st-mono">{status.exe}</p>
        </>
      )}
    </div>
  );
}
