import type { StoreHandle } from "../../store/handles";
import { sameSource, tokenKey, type ProvisionedSource } from "./rules";
import { saveToken } from "./tokens";

// Setting a feed instance's source from outside its editor (the add-feed
// dialog) and listing the sources the instances already follow.

interface SourceRecord {
  kind: string;
  location: string;
}

export interface ProvisionRequest<C extends SourceRecord> {
  widget: string;
  instance: string;
  store: StoreHandle<C>;
  patch: SourceRecord;
  // The record to write, told whether the source changes.
  next: (current: C, sourceChanged: boolean) => C;
  // null leaves the stored token alone.
  token: string | null;
  onSourceChanged?: () => Promise<void> | void;
}

export async function provisionSource<C extends SourceRecord>(request: ProvisionRequest<C>): Promise<void> {
  const { widget, instance, store, patch, next, token } = request;
  const key = tokenKey(widget, instance);
  const same = sameSource(await store.load(), patch);
  if (!same) await saveToken(key, "");
  await store.mutate((current) => next(current, !same));
  if (token !== null && (same || token.trim() !== "")) await saveToken(key, token);
  if (!same) await request.onSourceChanged?.();
}

// The sources of the given instances; an instance whose store fails to load is left out.
export async function listProvisionedSources(
  instances: readonly { name: string; tab: string }[],
  storeOf: (name: string) => StoreHandle<SourceRecord>,
): Promise<ProvisionedSource[]> {
  const found = await Promise.all(
    instances.map(async (instance) => {
      try {
        const record = await storeOf(instance.name).load();
        return { name: instance.name, tab: instance.tab, kind: String(record.kind), location: String(record.location ?? "") };
      } catch {
        return null;
      }
    }),
  );
  return found.filter((source): source is ProvisionedSource => source !== null);
}
