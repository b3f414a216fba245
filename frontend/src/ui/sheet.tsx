// A sheet over the popover: a backdrop that closes it on a press outside and
// a dialog frame that keeps Tab within it.
import { useRef, type ReactNode } from "react";
import { trapTab } from "./modal";
import "./sheet.css";

export function SheetFrame(props: { view: string; className: string; backdropClassName?: string; label: string; onClose: () => void; children: ReactNode }) {
  const sheet = useRef<HTMLDivElement>(null);
  return (
    <div
      className={props.backdropClassName ? `sheet-backdrop ${props.backdropClassName}` : "sheet-backdrop"}
      onMouseDown={(event) => event.target === event.currentTarget && props.onClose()}
    >
      <div
        ref={sheet}
        className={`sheet-frame ${props.className}`}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        data-view={props.view}
        data-frame="sheet"
        onKeyDown={(event) => trapTab(event, sheet.current)}
      >
        {props.children}
      </div>
    </div>
  );
}
