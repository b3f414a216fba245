import { lazy, Suspense, useEffect, useState } from "react";
import { deviceStore } from "../../records";
import { instancesOf, setIfFlag, isEnabled, userTabs, type Layout } from "../../widgets/layout";
import { addInstance, createUserTab } from "../../widgets/user-tabs";
import { layoutStore } from "../stores";
import type { FeedAddRequest } from "./model";

// Opens the add-feed dialog for the feed links the deep-link router raises.
// The listener is installed with this module, before any link is taken, so a
// link that arrives while the popover is still drawing is kept.

const AddFeedDialog = lazy(() => import("./AddFeedDialog").then((unit) => ({ default: unit.AddFeedDialog })));

export const FEED_ADD_EVENT = "trovane:feed-add";

let pending: FeedAddRequest | null = null;
const listeners = new Set<(request: FeedAddRequest) => void>();

if (typeof window !== "undefined")
  window.addEventListener(FEED_ADD_EVENT, (event) => {
    const detail = (event as CustomEvent<FeedAddRequest>).detail;
    if (!detail || (detail.widget !== "news" && detail.widget !== "metrics")) return;
    pending = { widget: detail.widget, name: detail.name, source: detail.source, ...(detail.jobFeed ? { jobFeed: true as const } : {}) };
    for (const listener of listeners) listener(pending);
  });

// Every instance of every tab, with its tab.
function allInstances(layout: Layout): { type: string; name: string; tab: string }[] {
  return Object.keys(layout.tabDashboards ?? {}).flatMap((tab) => instancesOf(layout, tab).map((instance) => ({ ...instance, tab })));
}

export function FeedAddHost({ layout, activeTab, space, onDone }: { layout: Layout; activeTab: string | null; space: string; onDone: (tab: string) => void }) {
  const [request, setRequest] = useState<FeedAddRequest | null>(pending);
  useEffect(() => {
    const take = (next: FeedAddRequest) => setRequest({ ...next });
    listeners.add(take);
    return () => void listeners.delete(take);
  }, []);
  if (request === null) return null;
  const close = () => {
    pending = null;
    setRequest(null);
  };
  const everything = allInstances(layout);
  return (
    <Suspense fallback={null}>
      <AddFeedDialog
        key={JSON.stringify(request)}
        request={request}
        tabs={userTabs(layout).map((tab) => ({ name: tab.name, space: tab.space }))}
        instances={everything.filter((instance) => instance.type === request.widget)}
        takenNames={everything.map((instance) => instance.name)}
        activeTab={activeTab}
        activeSpace={space}
        widgetDisabled={!isEnabled(layout, request.widget)}
        enableWidget={() => layoutStore().mutate((value) => ({ ...value, disabledModules: setIfFlag(value.disabledModules, request.widget, false) }))}
        createTab={async (name, tabSpace) => {
          let made = false;
          await layoutStore().mutate((value) => {
            const next = createUserTab(value, name, "gauge", tabSpace);
            made = next !== null;
            return next ?? value;
          });
          return made;
        }}
        addInstance={async (tab, name) => {
          let added = false;
          await layoutStore().mutate((value) => {
            const next = addInstance(value, tab, request.widget, name);
            added = next !== null;
            return next ?? value;
          });
          return added;
        }}
        done={(tab, tabSpace) => {
          void deviceStore().set({ activeSpace: tabSpace });
          onDone(tab);
        }}
        onClose={close}
      />
    </Suspense>
  );
}
