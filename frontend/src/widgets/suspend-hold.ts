// The frame's suspend hold for widget panels: while a panel holds it, a
// hidden popover does not unmount the widgets (unsaved edits survive). The
// shell provides the hold when it loads; until then holding does nothing.

type Hold = (active: boolean) => void;

let hold: Hold = () => undefined;

export function provideSuspendHold(next: Hold): void {
  hold = next;
}

export function useWidgetSuspendHold(active: boolean): void {
  hold(active);
}
