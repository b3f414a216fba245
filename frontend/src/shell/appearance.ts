import { useEffect, useLayoutEffect, useState } from "react";
import { setSurface, surfaceFrostAvailable, type Surface } from "../commands/windows";
import { describeError, moduleLogger } from "../log";
import { configSurface, configUiScale, type AppConfig } from "../records/app-config";

// How the panel applies the interface zoom, the surface and the transparency:
// on the root, before the effects that measure the page (as the theme is).

const surfaceLog = moduleLogger("surface");

// A number clamped to 0…1; anything else reads 0.5.
export function transparencyOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0.5;
}

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const round3 = (value: number) => Math.round(value * 1000) / 1000;

export function parseColor(text: string): Rgba | null {
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(value);
  if (hex) {
    let digits = hex[1]!;
    if (digits.length <= 4) digits = [...digits].map((d) => d + d).join("");
    const byte = (at: number) => Number.parseInt(digits.slice(at, at + 2), 16);
    return { r: byte(0), g: byte(2), b: byte(4), a: digits.length === 8 ? round3(byte(6) / 255) : 1 };
  }
  const fn = /^rgba?\((.*)\)$/.exec(value);
  if (!fn) return null;
  const [channels, slashAlpha] = fn[1]!.split("/");
  const parts = channels!
    .trim()
    .split(/[\s,]+/)
    .filter(Boolean);
  if (parts.length < 3 || parts.length > 4 || (parts.length === 4 && slashAlpha !== undefined)) return null;
  const alphaText = slashAlpha?.trim() ?? parts[3];
  const [r, g, b] = parts.slice(0, 3).map(Number);
  if (![r, g, b].every((n) => Number.isFinite(n))) return null;
  let a = 1;
  if (alphaText !== undefined) {
    a = alphaText.endsWith("%") ? Number(alphaText.slice(0, -1)) / 100 : Number(alphaText);
    if (!Number.isFinite(a)) return null;
  }
  return { r: r!, g: g!, b: b!, a };
}

export function adjustedAlpha(variable: "--bg" | "--card", alpha: number, transparency: number): number {
  if (transparency > 0.5) return round3(alpha * (1 - ((transparency - 0.5) / 0.5) * 0.85));
  if (transparency < 0.5 && variable === "--bg" && alpha < 0.9) return round3(alpha + ((0.9 - alpha) * (0.5 - transparency)) / 0.5);
  return round3(alpha);
}

// Recomputes the inline --bg, --card and --surface-keep of the root.
export function applyTransparency(root: HTMLElement, transparency: number): void {
  for (const name of ["--bg", "--card", "--surface-keep"]) root.style.removeProperty(name);
  if (transparency === 0.5 || root.dataset.surface === undefined || root.dataset.opaque === "true") return;
  root.style.setProperty("--surface-keep", String(adjustedAlpha("--card", 1, transparency)));
  const style = getComputedStyle(root);
  for (const name of ["--bg", "--card"] as const) {
    const colour = parseColor(style.getPropertyValue(name));
    if (colour) root.style.setProperty(name, `rgba(${colour.r}, ${colour.g}, ${colour.b}, ${adjustedAlpha(name, colour.a, transparency)})`);
  }
}

// The root's CSS zoom follows `uiScale` (none for 1).
export function useInterfaceZoom(config: AppConfig): void {
  const scale = configUiScale(config);
  useLayoutEffect(() => {
    const root = document.documentElement;
    if (scale === 1) root.style.removeProperty("zoom");
    else root.style.setProperty("zoom", String(scale));
  }, [scale]);
}

let frost: Promise<boolean> | null = null;
function frostAvailable(): Promise<boolean> {
  frost ??= surfaceFrostAvailable().catch((error: unknown) => {
    surfaceLog.warn(`surface_frost_available falló (${describeError(error)}): se asume que hay frost`);
    return true;
  });
  return frost;
}

// The panel's surface and transparency (main window only).
export function usePanelSurface(config: AppConfig): void {
  const [hasFrost, setHasFrost] = useState(true);
  useEffect(() => {
    let live = true;
    void frostAvailable().then((answer) => live && setHasFrost(answer));
    return () => {
      live = false;
    };
  }, []);
  const surface: Surface = hasFrost ? configSurface(config) : "solid";
  const transparency = transparencyOf(config.transparency);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.dataset.surface = surface;
    root.dataset.opaque = surface === "solid" ? "true" : "false";
    setSurface(surface).catch((error: unknown) => surfaceLog.warn(`set_surface(${surface}) falló: ${describeError(error)}`));
  }, [surface]);

  useLayoutEffect(() => {
    const root = document.documentElement;
    applyTransparency(root, transparency);
    const watch = new MutationObserver(() => applyTransparency(root, transparency));
    watch.observe(root, { attributes: true, attributeFilter: ["data-theme", "data-surface", "data-opaque", "data-accent"] });
    return () => watch.disconnect();
  }, [transparency, surface]);
}
