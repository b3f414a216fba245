import { useMemo } from "react";
import { CURRENT_PLATFORM } from "../../../lib/platform";
import { AgentSettings } from "../agent/AgentSettings";
import { liveAgentSettingsDeps } from "../agent/live";
import type { SettingsSectionProps } from "../frame";

// The advanced pane's agent section: desktop only.
export function AgentSection(_props: SettingsSectionProps) {
  const deps = useMemo(() => liveAgentSettingsDeps(), []);
  if (CURRENT_PLATFORM !== "desktop") return null;
  return <AgentSettings deps={deps} />;
}
