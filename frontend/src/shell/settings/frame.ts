// What a settings section knows of the frame it is drawn in: the "settings"
// window or the sheet over the popover.
export type SettingsFrame = "window" | "sheet";

export interface SettingsSectionProps {
  frame: SettingsFrame;
  // Closes the window or the sheet (after a control that hands over to the popover).
  close: () => void;
  // Switches to a pane and flashes the element whose data-setting is `setting`.
  jumpTo: (setting: string) => void;
}
