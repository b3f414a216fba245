import { markPopoverMoved } from "../../commands/windows";
import { currentWindow } from "../../host";
import { describeError, moduleLogger } from "../../log";
import { dragBlocker } from "../panel-layout";

const log = moduleLogger("drag");
const ignore = () => undefined;

// While pinned and not docked, a press on a part of the header or the compact
// rail that is not a control moves the window.
export function windowDragger(pinned: boolean, docked: boolean): (event: React.MouseEvent<HTMLElement>) => void {
  return (event) => {
    if (event.button !== 0 || !pinned || docked) return;
    const blocker = dragBlocker(event.target as Element, event.currentTarget);
    if (blocker !== null) {
      log.info(`skip: ${blocker.tagName.toLowerCase()} es control`);
      return;
    }
    void markPopoverMoved().catch(ignore);
    const window = currentWindow();
    void window.setFocus().catch(ignore);
    void window.startDragging().catch((error: unknown) => log.warn(`startDragging falló: ${describeError(error)}`));
  };
}
