import { ExternalLink, Plus, RefreshCw, X } from "../../ui/lucide";
import { useEffect, useMemo, useRef, useState } from "react";
import { openLink } from "../../commands/shell";
import { checkUrl } from "../../commands/web";
import { useI18n } from "../../i18n";
import { clock, now } from "../../lib/clock";
import { relativeTime } from "../../lib/dates";
import { moduleLogger } from "../../log";
import { EmptyState } from "../../ui";
import { usePanelVisible } from "../games/visible";
import { FAILED_CHECK, healthOf, resultOf, shownAddress, sitesOf, withResult, type Health, type Site, type SiteResult } from "./model";
import { useIntervalText } from "./SiteMonConfig";
import { mutateSites, siteMonConfig, siteMonData } from "./store";
import "./sitemon.css";

const log = moduleLogger("sitemon");
const CLOCK_STEP_MS = 15_000;

interface ViewEntry extends SiteResult {
  state: "checking" | "done";
  health: Health;
}

type ViewState = Record<string, ViewEntry>;

function useAgoClock(): number {
  const visible = usePanelVisible();
  const [at, setAt] = useState(() => now());
  useEffect(() => {
    if (!visible) return;
    const timers = clock();
    const first = timers.setTimeout(() => setAt(now()), 0);
    const step = timers.setInterval(() => setAt(now()), CLOCK_STEP_MS);
    return () => {
      timers.clearTimeout(first);
      timers.clearInterval(step);
    };
  }, [visible]);
  return at;
}

export default function SiteMonPanel() {
  const { t, locale } = useI18n();
  const stored = siteMonData().use();
  const config = siteMonConfig().use();
  const sites = useMemo(() => sitesOf(stored), [stored]);
  const [view, setView] = useState<ViewState>({});
  const [input, setInput] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const opened = useRef(false);
  const agoAt = useAgoClock();
  const intervalText = useIntervalText();

  const check = (site: Site) => {
    setView((current) => ({
      ...current,
      [site.id]: { ...(current[site.id] ?? { reachable: false, status: 0, ok: false, elapsedMs: 0, at: 0, health: "pending" }), state: "checking" },
    }));
    void checkUrl(site.url)
      .catch(() => FAILED_CHECK)
      .then((answer) => {
        if (answer.reachable && !answer.ok) log.warn(`${site.url} responded ${answer.status}`);
        else if (!answer.reachable) log.warn(`${site.url} unreachable: ${answer.error}`);
        const last = resultOf(answer, now());
        setView((current) => ({ ...current, [site.id]: { ...last, state: "done", health: healthOf(last) } }));
        void mutateSites((data) => withResult(data, site.id, last));
      });
  };

  // Once per opening: what the list remembers, then a fresh check of every site.
  const ready = siteMonData().ready();
  useEffect(() => {
    if (!ready || opened.current) return;
    opened.current = true;
    const initial = sitesOf(siteMonData().get());
    const timer = clock().setTimeout(() => {
      setView(
        Object.fromEntries(initial.flatMap((site) => (site.last ? [[site.id, { ...site.last, state: "done" as const, health: healthOf(site.last) }]] : []))),
      );
      for (const site of initial) check(site);
    }, 0);
    return () => clock().clearTimeout(timer);
  }, [ready]);

  // Background results the panel has not seen yet.
  useEffect(() => {
    const timer = clock().setTimeout(
      () =>
        setView((current) => {
          let next = current;
          for (const site of sites) {
            const shown = current[site.id];
            if (!site.last || shown?.state === "checking" || (shown && shown.at >= site.last.at)) continue;
            next = { ...next, [site.id]: { ...site.last, state: "done", health: healthOf(site.last) } };
          }
          return next;
        }),
      0,
    );
    return () => clock().clearTimeout(timer);
  }, [sites]);

  const add = () => {
    const url = input.trim();
    if (url === "") return;
    const site: Site = { id: crypto.randomUUID(), url };
    void mutateSites((data) => ({ ...data, sites: [...data.sites, site] }));
    setInput("");
    check(site);
  };
  const remove = (id: string) => {
    void mutateSites((data) => ({ ...data, sites: data.sites.filter((site) => site.id !== id) }));
    setView(({ [id]: _gone, ...rest }) => rest);
  };
  const checking = Object.values(view).some((entry) => entry.state === "checking");

  return (
    <div className="sitemon">
      <div className="sitemon-bar">
        <input
          ref={field}
          spellCheck={false}
          aria-label={t("sitemon.placeholder")}
          placeholder={t("sitemon.placeholder")}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && add()}
        />
        <button type="button" className="icon-button" title={t("sitemon.add")} aria-label={t("sitemon.add")} disabled={input.trim() === ""} onClick={add}>
          <Plus size={16} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={t("sitemon.refresh")}
          aria-label={t("sitemon.refresh")}
          disabled={sites.length === 0 || checking}
          onClick={() => sites.forEach(check)}
        >
          <RefreshCw size={16} className={checking ? "spin" : undefined} />
        </button>
      </div>
      {config.watch && sites.length > 0 && <p className="sitemon-help">{t("sitemon.watching", { every: intervalText(config.intervalMin) })}</p>}
      {sites.length === 0 ? (
        <EmptyState
          module="sitemon"
          title={t("sitemon.empty.title")}
          hint={t("sitemon.empty.hint")}
          cta={{ label: t("sitemon.empty.cta"), onClick: () => field.current?.focus() }}
        />
      ) : (
        <ul className="sitemon-list">
          {sites.map((site) => {
            const entry = view[site.id];
            const result = entry ?? (site.last ? { ...site.last, state: "done" as const, health: healthOf(site.last) } : undefined);
            const health: Health = result?.health ?? "pending";
            let meta = "—";
            if (result?.state === "checking") meta = t("sitemon.checking");
            else if (result && result.at > 0) meta = result.reachable ? `${result.status} · ${result.elapsedMs} ms` : t("sitemon.offline");
            const ago = result && result.state !== "checking" && result.at > 0 ? ` · ${relativeTime(result.at - agoAt, locale)}` : "";
            return (
              <li key={site.id} className="sitemon-row" data-health={health}>
                <span className={`sitemon-dot ${health}`} aria-hidden="true" />
                <button
                  type="button"
                  className="sitemon-open"
                  title={t("sitemon.open", { url: site.url })}
                  aria-label={t("sitemon.open", { url: site.url })}
                  onClick={() => void openLink(site.url).catch(() => undefined)}
                >
                  <span className="sitemon-url">{shownAddress(site.url)}</span>
                  <ExternalLink size={12} aria-hidden="true" />
                </button>
                <span className="sitemon-meta">
                  {meta}
                  {ago}
                </span>
                <button
                  type="button"
                  className="icon-button sitemon-remove"
                  title={t("sitemon.remove")}
                  aria-label={t("sitemon.remove")}
                  onClick={() => remove(site.id)}
                >
                  <X size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
