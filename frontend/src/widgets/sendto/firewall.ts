// The firewall's answer for the LAN service, asked whenever the panel starts to need it, and the grant that opens it.
import { useEffect, useState } from "react";
import { lanFirewallGrant, lanFirewallStatus, type FirewallStatus } from "../../commands/lan";
import type { Lifetime } from "./lifetime";
import { errorOf, type Translate } from "./model";

export interface Firewall {
  status: FirewallStatus | null;
  granting: boolean;
  error: string | null;
  grant(): void;
}

// `needed` holds while the service is on and the panel shown.
export function useFirewall({ mounted }: Lifetime, needed: boolean, t: Translate): Firewall {
  const [status, setStatus] = useState<FirewallStatus | null>(null);
  const [allowed, setAllowed] = useState(false);
  const [granting, setGranting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const wanted = needed && !allowed;
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    lanFirewallStatus().then(
      (answer) => {
        if (!live) return;
        setStatus(answer);
        if (answer.allowed) setAllowed(true);
        setError(null);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [wanted]);

  const grant = () => {
    setGranting(true);
    setError(null);
    lanFirewallGrant()
      .then(
        (granted) => {
          if (!mounted.current) return;
          if (granted) {
            setAllowed(true);
            setStatus((current) => (current === null ? current : { ...current, allowed: true }));
          } else setError(t("sendto.fwFailed"));
        },
        (failure: unknown) => {
          if (!mounted.current) return;
          const message = errorOf(failure);
          setError(message.includes("cancelled") ? t("sendto.fwCancelled") : message);
        },
      )
      .finally(() => {
        if (mounted.current) setGranting(false);
      });
  };

  return { status, granting, error, grant };
}
