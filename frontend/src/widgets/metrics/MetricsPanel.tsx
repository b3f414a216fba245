import { AlertTriangle, ArrowDown, ArrowUp, Columns3, GripVertical, Star } from "../../ui/lucide";
import { Fragment, useMemo, useState } from "react";
import { useI18n } from "../../i18n";
import { now } from "../../lib/clock";
import { relativeTime } from "../../lib/dates";
import { isMainWindow } from "../../lib/session";
import { EmptyState } from "../../ui";
import { isStale, sameSource } from "../feed-source/rules";
import { FeedBarButtons } from "../feed-source/FeedBarButtons";
import { useFeedSource } from "../feed-source/source";
import { useFeedToken } from "../feed-source/use-feed-token";
import { usePanelVisible } from "../games/visible";
import type { WidgetBodyProps } from "../types";
import {
  cellOf,
  columnId,
  columnLabel,
  deltaText,
  movedOrder,
  orderedColumns,
  parseMetricsFeed,
  shownColumns,
  shownRows,
  sparkPoints,
  SPARK_HEIGHT,
  SPARK_WIDTH,
  type MetricsFeed,
  type MetricsGroup,
} from "./model";
import { appliedSource, metricsFeedCache, metricsStore, type MetricsConfig } from "./records";
import "./metrics.css";
import { escapeCloses } from "../../ui/escape";

function Editor({
  instance,
  config,
  token,
  onSaveToken,
  onClose,
}: {
  instance: string;
  config: MetricsConfig;
  token: string;
  onSaveToken: (token: string) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [kind, setKind] = useState<"url" | "file">(config.kind);
  const [location, setLocation] = useState(config.location);
  const [stale, setStale] = useState(config.staleHours > 0 ? String(config.staleHours) : "");
  const [typedToken, setTypedToken] = useState<string | null>(null);
  const blank = location.trim() === "";
  const save = () => {
    if (blank) return;
    const hours = Number(stale);
    const patch = { kind, location, staleHours: stale.trim() === "" || !Number.isFinite(hours) ? 0 : Math.max(0, hours) };
    const same = sameSource(config, patch);
    const text = typedToken ?? token;
    void metricsStore(instance)
      .mutate((current) => appliedSource(current, patch))
      // A new source forgets the old token unless a new one was typed.
      .then(() => onSaveToken(typedToken !== null || same ? text : ""))
      .catch(() => undefined);
    onClose();
  };
  const onKey = escapeCloses(onClose);
  return (
    <div className="metrics-editor" onKeyDown={onKey}>
      <select aria-label={t("metrics.kind")} value={kind} onChange={(event) => setKind(event.target.value === "url" ? "url" : "file")}>
        <option value="file">{t("metrics.kindFile")}</option>
        <option value="url">URL</option>
      </select>
      <input
        autoFocus
        aria-label="URL"
        spellCheck={false}
        placeholder={kind === "file" ? t("metrics.filePlaceholder", { home: "~/", pathSep: "/" }) : "https://…/metrics.json"}
        value={location}
        onChange={(event) => setLocation(event.target.value)}
        onKeyDown={(event) => event.key === "Enter" && save()}
      />
      {kind === "url" && (
        <input
          type="password"
          autoComplete="off"
          aria-label={t("metrics.tokenPlaceholder")}
          placeholder={t("metrics.tokenPlaceholder")}
          value={typedToken ?? token}
          onChange={(event) => setTypedToken(event.target.value)}
        />
      )}
      <label className="metrics-field">
        {t("metrics.staleAfter")}
        <input type="number" min={0} placeholder="0" value={stale} onChange={(event) => setStale(event.target.value)} />h
      </label>
      <div className="metrics-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" disabled={blank} onClick={save}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

function ColumnEditor({ feed, instance, config, onDone }: { feed: MetricsFeed; instance: string; config: MetricsConfig; onDone: () => void }) {
  const { t } = useI18n();
  const [dragged, setDragged] = useState<{ group: string; key: string } | null>(null);
  const store = metricsStore(instance);
  const customised = config.hiddenColumns.length > 0 || Object.keys(config.columnLabels).length > 0 || Object.keys(config.columnOrder).length > 0;
  const toggle = (id: string, hide: boolean) =>
    void store.mutate((current) => ({
      ...current,
      hiddenColumns: hide ? [...current.hiddenColumns, id] : current.hiddenColumns.filter((known) => known !== id),
    }));
  const rename = (id: string, label: string) =>
    void store.mutate((current) => {
      const { [id]: _old, ...rest } = current.columnLabels;
      void _old;
      return { ...current, columnLabels: label.trim() === "" ? rest : { ...rest, [id]: label.trim() } };
    });
  const drop = (group: MetricsGroup, target: string) => {
    if (!dragged || dragged.group !== group.name) return;
    const order = movedOrder(
      orderedColumns(group, config).map((column) => column.key),
      dragged.key,
      target,
    );
    setDragged(null);
    void store.mutate((current) => ({ ...current, columnOrder: { ...current.columnOrder, [group.name]: order } }));
  };
  return (
    <div className="metrics-columns">
      <p className="metrics-hint">{t("metrics.columnsHint")}</p>
      {feed.groups.map((group) => {
        const columns = orderedColumns(group, config);
        const visible = columns.filter((column) => !config.hiddenColumns.includes(columnId(group.name, column.key)));
        return (
          <div key={group.name} className="metrics-column-group">
            {feed.groups.length > 1 && <h4>{group.name}</h4>}
            {columns.map((column) => {
              const id = columnId(group.name, column.key);
              const shown = !config.hiddenColumns.includes(id);
              const last = shown && visible.length <= 1;
              return (
                <div
                  key={column.key}
                  className="metrics-column-row"
                  onDragOver={(event) => event.preventDefault()}
                  onDrop={(event) => {
                    event.preventDefault();
                    drop(group, column.key);
                  }}
                >
                  <span
                    className="metrics-grip"
                    draggable
                    title={t("metrics.columnDrag")}
                    aria-label={t("metrics.columnDrag")}
                    onDragStart={() => setDragged({ group: group.name, key: column.key })}
                  >
                    <GripVertical size={12} aria-hidden="true" />
                  </span>
                  <input
                    type="checkbox"
                    checked={shown}
                    disabled={last}
                    title={last ? t("metrics.columnsLastVisible") : undefined}
                    aria-label={column.label}
                    onChange={(event) => toggle(id, !event.target.checked)}
                  />
                  <input
                    key={`${id}:${config.columnLabels[id] ?? ""}`}
                    aria-label={t("metrics.columnRename")}
                    placeholder={column.label}
                    defaultValue={config.columnLabels[id] ?? ""}
                    onBlur={(event) => rename(id, event.target.value)}
                    onKeyDown={(event) => {
                      if (event.key === "Enter") rename(id, event.currentTarget.value);
                      if (event.key === "Escape") {
                        event.stopPropagation();
                        event.currentTarget.value = config.columnLabels[id] ?? "";
                      }
                    }}
                  />
                </div>
              );
            })}
          </div>
        );
      })}
      <div className="metrics-buttons">
        <button
          type="button"
          className="button"
          disabled={!customised}
          onClick={() => void store.mutate((current) => ({ ...current, hiddenColumns: [], columnLabels: {}, columnOrder: {} }))}
        >
          {t("metrics.columnsReset")}
        </button>
        <button type="button" className="button-primary" onClick={onDone}>
          {t("metrics.columnsDone")}
        </button>
      </div>
    </div>
  );
}

function Spark({ points }: { points: number[] }) {
  return (
    <svg className="metrics-spark" width={SPARK_WIDTH} height={SPARK_HEIGHT} viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`} aria-hidden="true">
      <polyline points={sparkPoints(points)} fill="none" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

function GroupTable({
  group,
  config,
  instance,
  filter,
  showHidden,
}: {
  group: MetricsGroup;
  config: MetricsConfig;
  instance: string;
  filter: string;
  showHidden: boolean;
}) {
  const { t, locale } = useI18n();
  const columns = shownColumns(group, config, showHidden);
  const rows = shownRows(group, filter, config.favorites, locale);
  const staleGroup = group.updatedAt ? isStale(group.updatedAt, config.staleHours, now()) : false;
  if (filter.trim() !== "" && rows.length === 0) return null;
  const toggleFavorite = (id: string) =>
    void metricsStore(instance).mutate((current) => ({
      ...current,
      favorites: current.favorites.includes(id) ? current.favorites.filter((known) => known !== id) : [...current.favorites, id],
    }));
  return (
    <section className="metrics-group" data-group={group.name}>
      <h4 className="metrics-group-head">
        {group.name}
        {staleGroup && <AlertTriangle size={12} aria-label={t("metrics.stale")} className="metrics-stale" />}
      </h4>
      <table className="metrics-table">
        <thead>
          <tr>
            <th aria-hidden="true" />
            {columns.map((column, index) => (
              <th key={column.key} className={index === 0 ? "label" : "value"}>
                {columnLabel(group.name, column, config)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, rowIndex) => {
            const id = typeof row.id === "string" ? row.id : null;
            const starred = id !== null && config.favorites.includes(id);
            return (
              <tr key={id ?? `row-${rowIndex}`}>
                <td className="star">
                  {id !== null && (
                    <button
                      type="button"
                      className={`icon-button${starred ? " active" : ""}`}
                      aria-pressed={starred}
                      title={starred ? t("metrics.removeFavorite") : t("metrics.favorite")}
                      aria-label={starred ? t("metrics.removeFavorite") : t("metrics.favorite")}
                      onClick={() => toggleFavorite(id)}
                    >
                      <Star size={12} fill={starred ? "currentColor" : "none"} />
                    </button>
                  )}
                </td>
                {columns.map((column, index) => {
                  const cell = cellOf(row, column, locale);
                  const delta = cell.delta === undefined ? null : deltaText(cell.delta);
                  return (
                    <td key={column.key} className={index === 0 ? "label" : "value"}>
                      <span className="metrics-cell">
                        {cell.text}
                        {delta && (
                          <span className={`metrics-delta ${delta.up ? "up" : "down"}`}>
                            {delta.up ? <ArrowUp size={10} aria-hidden="true" /> : <ArrowDown size={10} aria-hidden="true" />}
                            {delta.text}
                          </span>
                        )}
                        {cell.spark && <Spark points={cell.spark} />}
                      </span>
                    </td>
                  );
                })}
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

export default function MetricsPanel({ instance = "default" }: WidgetBodyProps) {
  const { t, locale } = useI18n();
  const store = metricsStore(instance);
  const config = store.use();
  const configReady = store.ready();
  const [editing, setEditing] = useState(false);
  const [columnsOpen, setColumnsOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [showHidden, setShowHidden] = useState(true);
  const inWindow = !isMainWindow();
  const visible = usePanelVisible();
  const source = useMemo(() => ({ kind: config.kind, location: config.location.trim() }), [config.kind, config.location]);
  const { token, tokenReady, saveToken } = useFeedToken("metrics", instance, config.token, configReady, source, () => store.set({ token: "" }));
  const parse = useMemo(
    () => (text: string) => {
      const parsed = parseMetricsFeed(text);
      return "feed" in parsed ? parsed : { error: t(`metrics.err.${parsed.error.code}`, parsed.error.values) };
    },
    [t],
  );
  const loader = useFeedSource<MetricsFeed>({
    source: { ...source, token },
    ready: configReady && tokenReady,
    paused: editing,
    parse,
    loadFailedMsg: t("metrics.loadFailed"),
    cache: { store: metricsFeedCache(), key: instance },
    visible,
  });
  const feed = loader.feed;
  const located = config.location.trim() !== "";
  const title = feed?.title || instance;
  const stale = feed ? isStale(feed.updatedAt, config.staleHours, now()) : false;
  const updatedAt = feed ? Date.parse(feed.updatedAt) : NaN;
  const updated = Number.isNaN(updatedAt) ? "?" : relativeTime(updatedAt - now(), locale);
  const allEmpty = feed !== null && feed.groups.every((group) => group.rows.length === 0);
  const total = feed ? feed.groups.reduce((sum, group) => sum + group.rows.length, 0) : 0;
  const matched = feed ? feed.groups.reduce((sum, group) => sum + shownRows(group, filter, config.favorites, locale).length, 0) : 0;
  const anyHidden = config.hiddenColumns.length > 0;
  const showAll = inWindow && showHidden;

  let body;
  if (editing) body = <Editor instance={instance} config={config} token={token} onSaveToken={saveToken} onClose={() => setEditing(false)} />;
  else if (!located)
    body = (
      <EmptyState
        module="metrics"
        title={t("metrics.empty.title")}
        hint={t("metrics.empty.hint")}
        cta={{ label: t("metrics.empty.cta"), onClick: () => setEditing(true) }}
      />
    );
  else if (!feed && loader.error)
    body = (
      <p className="metrics-error" role="alert">
        <AlertTriangle size={14} aria-hidden="true" /> {loader.error}
      </p>
    );
  else if (!feed) body = <p className="metrics-hint">{t("metrics.loading")}</p>;
  else
    body = (
      <>
        {loader.error !== null && <p className="metrics-hint">{t("metrics.refreshFailedFallback")}</p>}
        {allEmpty && <p className="metrics-hint">{t("metrics.noData")}</p>}
        {columnsOpen && <ColumnEditor feed={feed} instance={instance} config={config} onDone={() => setColumnsOpen(false)} />}
        {filter.trim() !== "" && matched === 0 && <p className="metrics-hint">{t("metrics.filterNoMatch")}</p>}
        {feed.groups.map((group) => (
          <Fragment key={group.name}>
            <GroupTable group={group} config={config} instance={instance} filter={filter} showHidden={showAll} />
          </Fragment>
        ))}
      </>
    );

  return (
    <div className="metrics" data-instance={instance}>
      <div className="metrics-bar">
        <span className="metrics-title" title={instance}>
          {title}
        </span>
        <span className="metrics-spacer" />
        {feed && located && (
          <span className={`metrics-updated${stale ? " stale" : ""}`}>
            {stale && <AlertTriangle size={12} aria-label={t("metrics.stale")} />}
            {updated}
          </span>
        )}
        <FeedBarButtons
          refreshLabel={t("metrics.refresh")}
          configureLabel={t("metrics.configureSource")}
          canRefresh={located}
          loading={loader.loading}
          onRefresh={loader.refresh}
          editing={editing}
          onEditing={setEditing}
        />
      </div>
      {located && !editing && (
        <div className="metrics-tools">
          <input
            type="search"
            aria-label={t("metrics.filterLabel")}
            placeholder={t("metrics.filterPlaceholder")}
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape" && filter !== "") {
                event.stopPropagation();
                setFilter("");
              }
            }}
          />
          {feed && <span className="metrics-hint">{t("metrics.filterCount", { n: matched, m: total })}</span>}
          {inWindow && anyHidden && (
            <label className="metrics-check" title={t("metrics.showHiddenHint")}>
              <input type="checkbox" checked={showHidden} onChange={(event) => setShowHidden(event.target.checked)} />
              {t("metrics.showHidden")}
            </label>
          )}
          {feed && (
            <button
              type="button"
              className={`icon-button${columnsOpen ? " active" : ""}`}
              title={t("metrics.columns")}
              aria-label={t("metrics.columns")}
              aria-pressed={columnsOpen}
              onClick={() => setColumnsOpen(!columnsOpen)}
            >
              <Columns3 size={14} />
            </button>
          )}
        </div>
      )}
      {body}
    </div>
  );
}
