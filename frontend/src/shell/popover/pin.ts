import { useEffect, useRef, useState } from "react";
import { setPinned } from "../../commands/windows";

const ignore = () => undefined;

export interface Pin {
  pinned: boolean;
  toggle: () => void;
}

// The user's pin. Onboarding and the tour hold the window pinned; the user's
// own flag comes back after them.
export function usePin(holdPinned: boolean): Pin {
  const [pinned, setPinnedFlag] = useState(false);
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;
  useEffect(() => {
    void setPinned(holdPinned || pinnedRef.current).catch(ignore);
  }, [holdPinned]);
  return {
    pinned,
    toggle: () => {
      const next = !pinned;
      setPinnedFlag(next);
      void setPinned(next).catch(ignore);
    },
  };
}
