import { Placeholder } from "./Placeholder";

export { SettingsWindow } from "../shell/settings/SettingsWindow";
export { WidgetWindow } from "../shell/WidgetWindow";
export { CrashWindow } from "../shell/CrashCard";

// FIXME: stand-ins of the catalog, sticky-note and float views.

export function CatalogWindow() {
  return <Placeholder view="catalog" />;
}

export function StickyNoteWindow(props: { tab: string }) {
  return <Placeholder view="sticky-note" params={props} />;
}

export function FloatWindow(props: { moduleId: string; floatId: string }) {
  return <Placeholder view="float" params={props} />;
}
