import { useEffect } from "react";
import { quitApp } from "../commands/shell";
import { currentWindow } from "../host";

const ignore = () => undefined;

// Closes this window.
export const closeThisWindow = (): void => void currentWindow().close().catch(ignore);

// The keys of a window of its own (settings, catalog): Escape that nothing
// else took and Ctrl+W close it, Ctrl+Q quits.
export function useCloseKeys(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (event.key === "Escape" && !event.defaultPrevented) {
        event.preventDefault();
        closeThisWindow();
      } else if (mod && !event.shiftKey && key === "w") {
        event.preventDefault();
        closeThisWindow();
      } else if (mod && !event.shiftKey && key === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
