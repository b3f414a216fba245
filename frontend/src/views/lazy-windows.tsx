export { SettingsWindow } from "../shell/settings/SettingsWindow";
export { WidgetWindow } from "../shell/WidgetWindow";
export { CrashWindow } from "../shell/CrashCard";

export { StickyNoteWindow } from "./sticky/StickyNoteWindow";
export { FloatWindow } from "./float/FloatWindow";
export { OverlayView } from "./overlay/OverlayView";
export { CatalogWindow } from "../shell/catalog/CatalogWindow";
