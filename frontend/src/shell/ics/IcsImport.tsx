import { useEffect, useState } from "react";
import type { IcsFile } from "../../commands/files";
import { IcsImportDialog } from "./IcsImportDialog";
import { ICS_OPEN_EVENT, startIcsIntake } from "./intake";
import "./ics.css";

// The popover's current import: each file handed over replaces the dialog.
export default function IcsImport() {
  const [current, setCurrent] = useState<{ file: IcsFile; seq: number } | null>(null);
  useEffect(() => {
    const open = (event: Event) => {
      const file = (event as CustomEvent<IcsFile>).detail;
      setCurrent((previous) => ({ file, seq: (previous?.seq ?? 0) + 1 }));
    };
    window.addEventListener(ICS_OPEN_EVENT, open);
    void startIcsIntake();
    return () => window.removeEventListener(ICS_OPEN_EVENT, open);
  }, []);
  if (current === null) return null;
  return <IcsImportDialog key={current.seq} file={current.file} onClose={() => setCurrent(null)} />;
}
