import { useEffect, useState } from "react";
import { isPrivateSession } from "../../lib/session";
import { callWidget, moduleStatus } from "../agent";
import { CallWidgetError } from "../agent/call";
import { registry, useRegistry } from "../index";
import type { FeedItem } from "./feed-format";

// Handing a job offer to the companion plugin that records job applications.

export const JOB_PLUGIN = "jobtracker";
export const JOB_ACTION = "jobtracker_add";

export function jobInput(item: Pick<FeedItem, "title" | "summary" | "url">): { jd: string; url?: string } {
  const jd = [item.title.trim(), (item.summary ?? "").trim()].filter((part) => part !== "").join("\n\n");
  const url = (item.url ?? "").trim();
  return url === "" ? { jd } : { jd, url };
}

export type HandoffResult = { kind: "saved" | "duplicate" } | { kind: "failed"; reason: "gone" | "private" | "other"; message: string };

export async function handOff(item: FeedItem): Promise<HandoffResult> {
  try {
    const answer = (await callWidget(JOB_PLUGIN, JOB_ACTION, jobInput(item))) as { duplicateOf?: unknown } | null;
    const duplicates = Array.isArray(answer?.duplicateOf) ? answer.duplicateOf : [];
    return { kind: duplicates.length > 0 ? "duplicate" : "saved" };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (error instanceof CallWidgetError && (error.kind === "not-installed" || error.kind === "disabled")) return { kind: "failed", reason: "gone", message };
    if (error instanceof CallWidgetError && error.kind === "private-session") return { kind: "failed", reason: "private", message };
    return { kind: "failed", reason: "other", message };
  }
}

// Whether expanded items offer the hand-off: a job feed, outside a private
// window, with the plugin installed and enabled; asked again whenever the
// installed widgets change.
export function useJobHandoff(jobFeed: boolean): boolean {
  const modules = useRegistry(registry);
  const [available, setAvailable] = useState(false);
  useEffect(() => {
    let live = true;
    if (!jobFeed || isPrivateSession()) {
      void Promise.resolve().then(() => live && setAvailable(false));
    } else {
      void moduleStatus(JOB_PLUGIN).then(
        (status) => live && setAvailable(status.installed && status.enabled),
        () => live && setAvailable(false),
      );
    }
    return () => {
      live = false;
    };
  }, [jobFeed, modules]);
  return available;
}
