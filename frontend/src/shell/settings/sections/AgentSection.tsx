import type { SettingsSectionProps } from "../frame";

// FIXME: sections still to be drawn.
export function AgentSection(_props: SettingsSectionProps) {
  return null;
}
