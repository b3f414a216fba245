import { useEffect, useLayoutEffect, useState } from "react";
import { currentWindow } from "../host";

// The theme of the window: the saved one, else the system's scheme; written
// to the root attribute data-theme and to the window. The attribute is set
// before the effects that measure the page: changed after a measurement, it
// makes the browser work out every style again before the frame is painted.
export function useThemeAttribute(saved: unknown, opaque = false): "light" | "dark" {
  const [systemDark, setSystemDark] = useState(() => typeof matchMedia !== "undefined" && matchMedia("(prefers-color-scheme: dark)").matches);
  useEffect(() => {
    if (typeof matchMedia === "undefined") return;
    const query = matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => setSystemDark(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  const theme = saved === "light" || saved === "dark" ? saved : systemDark ? "dark" : "light";
  useLayoutEffect(() => {
    document.documentElement.dataset.theme = theme;
    if (opaque) document.documentElement.dataset.opaque = "true";
    void currentWindow()
      .setTheme(theme)
      .catch(() => undefined);
  }, [theme, opaque]);
  return theme;
}
