import type { SettingsSectionProps } from "../frame";

// FIXME: sections still to be drawn.
export function NotificationSections(_props: SettingsSectionProps) {
  return null;
}
