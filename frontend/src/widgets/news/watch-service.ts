import { listen } from "../../host/events";
import { newsWatchStart, newsWatchStop, type NewsFetched, type NewsTarget } from "../../commands/web";
import { createTranslator, loadRuntimeTables } from "../../i18n/translator";
import { isLocale } from "../../i18n/languages";
import { describeError, moduleLogger } from "../../log";
import { createStore, onProfileChange } from "../../store";
import { interfaceLanguage } from "../../usage";
import { instancesOf, LAYOUT_DEFAULTS, LAYOUT_STORE, userTabs, type Layout } from "../layout";
import { notify } from "../notif-history";
import { sourceKey } from "../feed-source/rules";
import { FEED_TOKEN_EVENT, resolveFeedToken } from "../feed-source/tokens";
import { parseNewsFeed } from "./feed-format";
import { newsConfigStore, newsFeedCache, notifiedStore } from "./records";
import { sourceEpoch } from "./source-epoch";

// The news widget's background service in the main window: it keeps the back
// end's watch equal to the instances with watch on, and turns every fetched
// text into the feed the panel shows and a notice of what is new.

const log = moduleLogger("newswatch");

export function watchSignature(targets: readonly NewsTarget[]): string {
  if (targets.length === 0) return "off";
  return (
    "on|" + targets.map((target) => [target.instance, target.kind, target.location, target.token ?? "", String(target.intervalMin)].join("\u0000")).join("")
  );
}

export function newsInstances(layout: Layout): string[] {
  const tabs = [...Object.keys(layout.tabDashboards ?? {}), ...userTabs(layout).map((tab) => tab.name)];
  const names: string[] = [];
  for (const tab of new Set(tabs))
    for (const entry of instancesOf(layout, tab)) if (entry.type === "news" && !names.includes(entry.name)) names.push(entry.name);
  return names;
}

export function startNewsWatchService(): () => void {
  let signature: string | null = null;
  let syncNumber = 0;
  let stopped = false;
  const configSubscriptions = new Map<string, () => void>();
  let instances: string[] = [];

  async function sync(): Promise<void> {
    const mine = ++syncNumber;
    const watched: { instance: string; kind: "url" | "file"; location: string; intervalMin: number; stored: string }[] = [];
    for (const instance of instances) {
      const config = await newsConfigStore(instance)
        .load()
        .catch(() => null);
      if (config && config.watch && config.location.trim() !== "")
        watched.push({ instance, kind: config.kind, location: config.location.trim(), intervalMin: config.intervalMin, stored: config.token });
    }
    const targets: NewsTarget[] = [];
    for (const source of watched) {
      const token = await resolveFeedToken("news", source.instance, source.stored, () => newsConfigStore(source.instance).set({ token: "" }));
      targets.push({ instance: source.instance, kind: source.kind, location: source.location, token, intervalMin: source.intervalMin });
    }
    if (mine !== syncNumber || stopped) return;
    const next = watchSignature(targets);
    if (next === signature) return;
    signature = next;
    if (targets.length === 0) {
      await newsWatchStop().catch((error: unknown) => {
        signature = null;
        log.error(`no se pudo apagar el refresco: ${describeError(error)}`);
      });
      return;
    }
    await newsWatchStart(targets)
      .then((step) => log.info(`refrescando ${targets.length} instancia(s), paso de ${step} min`))
      .catch((error: unknown) => {
        signature = null;
        log.error(`no se pudo arrancar el refresco de ${targets.length} instancia(s): ${describeError(error)}`);
      });
  }

  const runSync = () => void sync().catch((error: unknown) => log.error(`sync: ${describeError(error)}`));

  const layout = createStore<Layout>(LAYOUT_STORE, LAYOUT_DEFAULTS);
  const onLayout = () => {
    instances = newsInstances(layout.get());
    for (const [name, unsubscribe] of configSubscriptions)
      if (!instances.includes(name)) {
        unsubscribe();
        configSubscriptions.delete(name);
      }
    for (const name of instances) if (!configSubscriptions.has(name)) configSubscriptions.set(name, newsConfigStore(name).subscribe(runSync));
    runSync();
  };
  const unsubscribeLayout = layout.subscribe(onLayout);
  void layout.load().then(onLayout, () => undefined);
  const unsubscribeProfile = onProfileChange(() => {
    signature = null;
    syncNumber++;
  });

  const unlisteners: Promise<() => void>[] = [
    listen<NewsFetched>("news-fetched", (event) => {
      if (event.payload) void onNewsFetched(event.payload).catch((error: unknown) => log.warn(`«${event.payload.instance}»: ${describeError(error)}`));
    }),
    listen<{ key?: string }>(FEED_TOKEN_EVENT, (event) => {
      if (typeof event.payload?.key === "string" && event.payload.key.startsWith("news.")) runSync();
    }),
  ];

  return () => {
    stopped = true;
    syncNumber++;
    signature = null;
    unsubscribeLayout();
    unsubscribeProfile();
    for (const unsubscribe of configSubscriptions.values()) unsubscribe();
    configSubscriptions.clear();
    for (const unlisten of unlisteners) void unlisten.then((stop) => stop()).catch(() => undefined);
    void newsWatchStop().catch(() => undefined);
  };
}

export async function onNewsFetched(payload: NewsFetched): Promise<void> {
  const { instance } = payload;
  const epoch = sourceEpoch(instance);
  const config = await newsConfigStore(instance).load();
  if (config.location.trim() !== payload.location.trim()) {
    log.info(`«${instance}»: llegó una ronda de la fuente anterior, se descarta`);
    return;
  }
  const parsed = parseNewsFeed(payload.text);
  if (!("feed" in parsed)) {
    log.warn(`«${instance}»: el feed cambió pero no parsea`);
    return;
  }
  const feed = parsed.feed;
  const ids = feed.items.map((item) => item.id);
  const memory = notifiedStore(instance);
  await memory.load();
  if (sourceEpoch(instance) !== epoch) {
    log.info(`«${instance}»: la fuente cambió mientras llegaba la ronda, se descarta`);
    return;
  }
  let wasSeeded = false;
  let fresh: string[] = [];
  await memory.mutate((current) => {
    wasSeeded = current.seeded;
    if (current.seeded && ids.length === 0) return current;
    const known = new Set(current.notifiedIds);
    fresh = current.seeded ? ids.filter((id) => !known.has(id)) : [];
    return { ...current, notifiedIds: ids, seeded: true };
  });
  await newsFeedCache()
    .put(instance, { src: sourceKey(config.kind, payload.location), feed, requestedAt: payload.at })
    .catch((error: unknown) => log.warn(`«${instance}»: no se pudo guardar el feed para el panel: ${describeError(error)}`));
  if (fresh.length === 0) {
    if (!wasSeeded) log.info(`«${instance}»: línea de base establecida (${ids.length} ítems)`);
    return;
  }
  log.info(`«${instance}»: ${fresh.length} novedad(es)`);
  const language = interfaceLanguage();
  const locale = isLocale(language) ? language : "en";
  await loadRuntimeTables(locale).catch(() => undefined);
  const { t, tn } = createTranslator(locale, false);
  await notify("news", t("news.notif.title", { name: instance }), tn("news.notif.body", fresh.length));
}
