import { AlertTriangle, Check, ChevronDown, ChevronUp, ExternalLink } from "../../ui/lucide";
import { useEffect, useMemo, useState } from "react";
import { openLink } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { now } from "../../lib/clock";
import { relativeTime } from "../../lib/dates";
import { EmptyState } from "../../ui";
import { isStale, sourceKey } from "../feed-source/rules";
import { FeedBarButtons } from "../feed-source/FeedBarButtons";
import { useFeedSource } from "../feed-source/source";
import { useFeedToken } from "../feed-source/use-feed-token";
import { usePanelVisible } from "../games/visible";
import type { WidgetBodyProps } from "../types";
import { parseNewsFeed, type FeedItem, type ParsedFeed } from "./feed-format";
import { applyNewsConfig } from "./feed-provision";
import { handOff, useJobHandoff, type HandoffResult } from "./job-handoff";
import { editorValues, groupItems, maxShown, prunedReadIds, showSources, shownItems, unreadCount, type EditorValues } from "./model";
import { newsConfigStore, newsFeedCache, notifiedStore, type NewsConfig } from "./records";
import "./news.css";
import { escapeCloses } from "../../ui/escape";

const SEED_WITHIN_MS = 900_000;

function Editor({ instance, config, token, onClose }: { instance: string; config: NewsConfig; token: string; onClose: () => void }) {
  const { t } = useI18n();
  const [values, setValues] = useState<EditorValues>(() => editorValues(config));
  const [typedToken, setTypedToken] = useState<string | null>(null);
  const set = (change: Partial<EditorValues>) => setValues((current) => ({ ...current, ...change }));
  const save = () => {
    void applyNewsConfig(instance, values, { text: typedToken ?? token, edited: typedToken !== null }).catch(() => undefined);
    onClose();
  };
  const onKey = escapeCloses(onClose);
  return (
    <div className="news-editor" onKeyDown={onKey}>
      <select aria-label={t("news.kind")} value={values.kind} onChange={(event) => set({ kind: event.target.value === "file" ? "file" : "url" })}>
        <option value="url">URL</option>
        <option value="file">{t("news.kindFile")}</option>
      </select>
      <input
        autoFocus
        aria-label="URL"
        spellCheck={false}
        placeholder={values.kind === "file" ? t("news.filePlaceholder", { home: "~/", pathSep: "/" }) : t("news.urlPlaceholder")}
        value={values.location}
        onChange={(event) => set({ location: event.target.value })}
        onKeyDown={(event) => event.key === "Enter" && save()}
      />
      {values.kind === "url" && (
        <input
          type="password"
          autoComplete="off"
          aria-label={t("news.tokenPlaceholder")}
          placeholder={t("news.tokenPlaceholder")}
          value={typedToken ?? token}
          onChange={(event) => setTypedToken(event.target.value)}
        />
      )}
      <label className="news-field">
        {t("news.maxItems")}
        <input type="number" min={0} placeholder="8" value={values.maxItems} onChange={(event) => set({ maxItems: event.target.value })} />
      </label>
      <label className="news-field">
        {t("news.staleAfter")}
        <input type="number" min={0} placeholder="0" value={values.staleHours} onChange={(event) => set({ staleHours: event.target.value })} />
        {t("news.hoursShort")}
      </label>
      <label className="news-check">
        <input type="checkbox" checked={values.watch} onChange={(event) => set({ watch: event.target.checked })} />
        {t("news.watch")}
      </label>
      {values.watch && (
        <>
          <label className="news-field">
            {t("news.every")}
            <input type="number" min={1} value={values.everyHours} onChange={(event) => set({ everyHours: event.target.value })} />
            {t("news.hoursShort")}
          </label>
          <p className="news-hint">{t("news.watchHint")}</p>
        </>
      )}
      <label className="news-check">
        <input type="checkbox" checked={values.jobFeed} onChange={(event) => set({ jobFeed: event.target.checked })} />
        {t("news.jobFeed")}
      </label>
      {values.jobFeed && <p className="news-hint">{t("news.jobFeedHint")}</p>}
      <p className="news-hint">{t("news.emptyHint")}</p>
      <div className="news-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" onClick={save}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

function JobSave({ item }: { item: FeedItem }) {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<HandoffResult | null>(null);
  if (result && result.kind !== "failed")
    return <span className="news-hint">{t(result.kind === "duplicate" ? "news.track.duplicate" : "news.track.saved")}</span>;
  const failure =
    result?.kind === "failed"
      ? result.reason === "gone"
        ? t("news.track.gone")
        : result.reason === "private"
          ? t("news.track.private")
          : `${t("news.track.failed")}: ${result.message}`
      : null;
  return (
    <>
      <button
        type="button"
        className="button"
        disabled={busy}
        onClick={() => {
          setBusy(true);
          void handOff(item).then((answer) => {
            setResult(answer);
            setBusy(false);
          });
        }}
      >
        {t("news.track.save")}
      </button>
      {failure && (
        <p className="news-error" role="alert">
          {failure}
        </p>
      )}
    </>
  );
}

function Item({ item, read, meta, handoff, onToggleRead }: { item: FeedItem; read: boolean; meta: string; handoff: boolean; onToggleRead: () => void }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const expandable = item.summary !== undefined || item.url !== undefined;
  return (
    <li className={`news-item${read ? " read" : ""}`} data-item-id={item.id}>
      <button
        type="button"
        role="checkbox"
        aria-checked={read}
        className="news-read"
        title={read ? t("news.markUnread") : t("news.markRead")}
        aria-label={read ? t("news.markUnread") : t("news.markRead")}
        onClick={onToggleRead}
      >
        {read && <Check size={10} aria-hidden="true" />}
      </button>
      <div className="news-body">
        <button
          type="button"
          className="news-head"
          title={expandable ? t("news.viewMore") : item.title}
          aria-expanded={expandable ? open : undefined}
          onClick={() => expandable && setOpen(!open)}
        >
          <span className="news-headline">{item.title}</span>
          {meta !== "" && <span className="news-meta">{meta}</span>}
          {expandable && (open ? <ChevronUp size={12} aria-hidden="true" /> : <ChevronDown size={12} aria-hidden="true" />)}
        </button>
        {open && (
          <div className="news-expanded">
            {item.summary && <p className="news-summary">{item.summary}</p>}
            {item.url && (
              <button type="button" className="button" onClick={() => void openLink(item.url!).catch(() => undefined)}>
                <ExternalLink size={12} aria-hidden="true" /> {t("news.readArticle")}
              </button>
            )}
            {handoff && <JobSave item={item} />}
          </div>
        )}
      </div>
    </li>
  );
}

function FeedList({ feed, config, instance, failed }: { feed: ParsedFeed; config: NewsConfig; instance: string; failed: boolean }) {
  const { t, tn, locale } = useI18n();
  const handoff = useJobHandoff(config.jobFeed);
  const at = now();
  const items = shownItems(feed, config.readIds, config.maxItems);
  const read = new Set(config.readIds);
  const timeOf = (item: FeedItem) => {
    const date = item.publishedAt ? Date.parse(item.publishedAt) : NaN;
    return Number.isNaN(date) ? "" : relativeTime(date - at, locale);
  };
  const { grouped, groups } = groupItems(items, timeOf);
  const sources = showSources(items);
  const rest = feed.items.length - maxShown(config.maxItems);
  const toggle = (id: string) =>
    void newsConfigStore(instance).mutate((current) => ({
      ...current,
      readIds: current.readIds.includes(id) ? current.readIds.filter((known) => known !== id) : [...current.readIds, id],
    }));
  return (
    <div className="news-list">
      {failed && <p className="news-soft-error">{t("news.refreshFailedFallback")}</p>}
      {items.length === 0 && <p className="news-hint">{t("news.noHeadlines")}</p>}
      {groups.map((group, index) => (
        <section key={`${group.tag ?? ""}-${index}`} className="news-group">
          {grouped && group.tag && (
            <h4 className="news-group-head">
              {group.tag}
              {group.time ? ` · ${group.time}` : ""}
            </h4>
          )}
          <ul>
            {group.items.map((item) => {
              const meta = [!grouped ? item.tag : undefined, sources ? item.source : undefined, grouped && group.time ? undefined : timeOf(item)]
                .filter((part): part is string => part !== undefined && part !== "")
                .join(" · ");
              return <Item key={item.id} item={item} read={read.has(item.id)} meta={meta} handoff={handoff} onToggleRead={() => toggle(item.id)} />;
            })}
          </ul>
        </section>
      ))}
      {rest > 0 &&
        (feed.link ? (
          <button type="button" className="news-more" onClick={() => void openLink(feed.link!).catch(() => undefined)}>
            {tn("news.moreOnSite", rest)}
          </button>
        ) : (
          <p className="news-hint">{tn("news.more", rest)}</p>
        ))}
    </div>
  );
}

export default function NewsPanel({ instance = "default" }: WidgetBodyProps) {
  const { t, tn, locale } = useI18n();
  const store = newsConfigStore(instance);
  const config = store.use();
  const configReady = store.ready();
  const [editing, setEditing] = useState(false);
  const visible = usePanelVisible();
  const source = useMemo(() => ({ kind: config.kind, location: config.location.trim() }), [config.kind, config.location]);
  const { token, tokenReady } = useFeedToken("news", instance, config.token, configReady, source, () => store.set({ token: "" }));
  const parse = useMemo(
    () => (text: string) => {
      const parsed = parseNewsFeed(text);
      return "feed" in parsed ? parsed : { error: t(`news.err.${parsed.error.code}`, { index: parsed.error.index ?? 0 }) };
    },
    [t],
  );
  const loader = useFeedSource<ParsedFeed>({
    source: { ...source, token },
    ready: configReady && tokenReady,
    paused: editing,
    parse,
    loadFailedMsg: t("news.loadFailed"),
    cache: { store: newsFeedCache(), key: instance },
    visible,
  });
  const feed = loader.feed;
  const located = config.location.trim() !== "";

  // Read marks of items the feed no longer has go away.
  useEffect(() => {
    if (!feed || loader.feedFor !== sourceKey(config.kind, config.location)) return;
    if (prunedReadIds(feed, config.readIds) === null) return;
    void store.mutate((current) => ({ ...current, readIds: prunedReadIds(feed, current.readIds) ?? current.readIds }));
  }, [feed, loader.feedFor, config.kind, config.location, config.readIds, store]);

  // Switching the watch on never announces what the panel has just shown.
  const feedAt = loader.feedAt;
  useEffect(() => {
    if (!config.watch || !feed || feedAt === null || loader.feedFor !== sourceKey(config.kind, config.location)) return;
    if (now() - feedAt > SEED_WITHIN_MS) return;
    const ids = feed.items.map((item) => item.id);
    void notifiedStore(instance)
      .mutate((memory) => (memory.seeded ? memory : { ...memory, notifiedIds: ids, seeded: true }))
      .catch(() => undefined);
  }, [config.watch, feed, feedAt, loader.feedFor, config.kind, config.location, instance]);

  const title = feed?.title || instance;
  const unread = feed ? unreadCount(feed, config.readIds) : 0;
  const stale = feed ? isStale(feed.updatedAt, config.staleHours, now()) : false;
  const updated = feed && feed.updatedAt && !Number.isNaN(Date.parse(feed.updatedAt)) ? relativeTime(Date.parse(feed.updatedAt) - now(), locale) : null;

  let body;
  if (editing) body = <Editor instance={instance} config={config} token={token} onClose={() => setEditing(false)} />;
  else if (!located)
    body = (
      <EmptyState
        module="news"
        title={t("news.empty.title")}
        hint={t("news.empty.hint")}
        cta={{ label: t("news.empty.cta"), onClick: () => setEditing(true) }}
      />
    );
  else if (feed) body = <FeedList feed={feed} config={config} instance={instance} failed={loader.error !== null} />;
  else if (loader.error)
    body = (
      <p className="news-error" role="alert">
        <AlertTriangle size={14} aria-hidden="true" /> {loader.error}
        {loader.willRetry && <span className="news-hint"> {t("news.retrying")}</span>}
      </p>
    );
  else body = <p className="news-hint">{t("news.loading")}</p>;

  return (
    <div className="news" data-instance={instance}>
      <div className="news-bar">
        {feed?.link ? (
          <button
            type="button"
            className="news-title"
            title={`${title} — ${t("news.openSite")}`}
            onClick={() => void openLink(feed.link!).catch(() => undefined)}
          >
            {title} <ExternalLink size={12} aria-hidden="true" />
          </button>
        ) : (
          <span className="news-title" title={instance}>
            {title}
          </span>
        )}
        <span className="news-spacer" />
        {feed && unread > 0 && unread < feed.items.length && <span className="news-badge">{tn("news.unread", unread)}</span>}
        {feed && located && updated && (
          <span className={`news-updated${stale ? " stale" : ""}`}>
            {stale && <AlertTriangle size={12} aria-label={t("news.stale")} />}
            {updated}
          </span>
        )}
        <FeedBarButtons
          refreshLabel={t("news.refresh")}
          configureLabel={t("news.configureSource")}
          canRefresh={located}
          loading={loader.loading}
          onRefresh={loader.refresh}
          editing={editing}
          onEditing={setEditing}
        />
      </div>
      {body}
    </div>
  );
}
