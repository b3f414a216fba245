import { useState } from "react";
import type { Translator } from "../../i18n";
import type { WindowSets } from "../detach";

function withMember(set: ReadonlySet<string>, id: string, on: boolean): ReadonlySet<string> {
  return on ? new Set([...set, id]) : new Set([...set].filter((v) => v !== id));
}

export interface PanelWindowSets {
  sets: WindowSets;
  // "widget-closed": the widget is in neither set any more.
  forget: (id: string) => void;
}

// The widgets shown outside the panel: in a widget window, or popped out.
export function useWindowSets(t: Translator["t"], theme: string): PanelWindowSets {
  const [openedInWindow, setOpenedInWindow] = useState<ReadonlySet<string>>(new Set());
  const [poppedOut, setPoppedOut] = useState<ReadonlySet<string>>(new Set());
  return {
    sets: {
      t,
      theme,
      openedInWindow,
      poppedOut,
      setOpenedInWindow: (id, on) => setOpenedInWindow((set) => withMember(set, id, on)),
      setPoppedOut: (id, on) => setPoppedOut((set) => withMember(set, id, on)),
    },
    forget: (id) => {
      setOpenedInWindow((set) => withMember(set, id, false));
      setPoppedOut((set) => withMember(set, id, false));
    },
  };
}
