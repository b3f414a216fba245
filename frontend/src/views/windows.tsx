import { Placeholder } from "./Placeholder";

export function OverlayView(props: { id: string }) {
  return <Placeholder view="overlay" params={props} />;
}

export function WidgetWindow(props: { id: string; instance?: string; privateSession?: boolean; detached?: boolean }) {
  return <Placeholder view="widget" params={props} />;
}

export function StickyNoteWindow(props: { tab: string }) {
  return <Placeholder view="sticky-note" params={props} />;
}

export function FloatWindow(props: { moduleId: string; floatId: string }) {
  return <Placeholder view="float" params={props} />;
}

export function SettingsWindow() {
  return <Placeholder view="settings" />;
}

export function CatalogWindow() {
  return <Placeholder view="catalog" />;
}

export function AlertBanner(props: { monitor: number | null }) {
  return <Placeholder view="alert" params={props} />;
}

export function AlarmBlockCard(props: { monitor: number | null }) {
  return <Placeholder view="alarm-block" params={props} />;
}

export function AlarmOmegaNotice(props: { monitor: number | null }) {
  return <Placeholder view="alarm-omega" params={props} />;
}

export function CrashWindow() {
  return <Placeholder view="crash" />;
}

export { RailMenuWindow } from "./rail-menu/RailMenuWindow";
