import type { SettingsSectionProps } from "../frame";

// FIXME: sections still to be drawn.
export function AppSections(_props: SettingsSectionProps) {
  return null;
}
