import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { useI18n } from "../../i18n";
import { CURRENT_PLATFORM, IS_MACOS, isWindows } from "../../lib/platform";
import { versionOnce } from "../clipboard";
import type { SettingsFrame, SettingsSectionProps } from "./frame";
import {
  FIRST_PANE,
  PANES,
  isPaneId,
  offeredEntries,
  paneOfSetting,
  searchSettings,
  stepHighlight,
  SEARCH_ENTRIES,
  type PaneId,
  type SearchHit,
} from "./model";
import { AgentSection } from "./sections/AgentSection";
import { AppSections } from "./sections/AppSections";
import { CatalogPane } from "./panes/CatalogPane";
import { LayoutPane } from "./panes/LayoutPane";
import { LauncherPane } from "./panes/LauncherPane";
import { PrefsPane } from "./panes/PrefsPane";
import "./settings.css";

// What both frames of the settings share: the pane shown, the search over
// every setting and the jump that scrolls to a setting and flashes it.

export const FLASH_MS = 1200;
const REDUCED_FLASH_MS = 10;
const RETRY_MS = 60;
const RETRIES = 8;

export interface OpenAt {
  pane: PaneId | string;
  setting?: string;
}

const flashTimers = new WeakMap<HTMLElement, ReturnType<typeof setTimeout>>();

// The accent wash fades out over `ms`; a second flash restarts it.
export function flashElement(element: HTMLElement, ms: number): void {
  clearTimeout(flashTimers.get(element));
  element.classList.remove("settings-flash");
  void element.offsetWidth;
  element.style.setProperty("--settings-flash-ms", `${ms}ms`);
  element.classList.add("settings-flash");
  flashTimers.set(
    element,
    setTimeout(() => {
      element.classList.remove("settings-flash");
      flashTimers.delete(element);
    }, ms),
  );
}

function flashDuration(): number {
  return typeof matchMedia !== "undefined" && matchMedia("(prefers-reduced-motion: reduce)").matches ? REDUCED_FLASH_MS : FLASH_MS;
}

export interface SettingsNav {
  pane: PaneId;
  selectPane: (pane: PaneId) => void;
  query: string;
  setQuery: (query: string) => void;
  hits: SearchHit[];
  highlight: number;
  setHighlight: (at: number) => void;
  open: (hit: SearchHit) => void;
  jumpTo: (setting: string) => void;
  bodyRef: RefObject<HTMLDivElement | null>;
  onSearchKey: (event: ReactKeyboardEvent<HTMLInputElement>) => void;
}

export function useSettingsNav(openAt?: OpenAt): SettingsNav {
  const { t } = useI18n();
  const [pane, setPane] = useState<PaneId>(() => (openAt && isPaneId(openAt.pane) ? openAt.pane : FIRST_PANE));
  const [query, setQueryState] = useState("");
  const [highlight, setHighlight] = useState(0);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);

  const entries = useMemo(() => offeredEntries(SEARCH_ENTRIES, { isMacos: IS_MACOS, isWindows, formFactor: CURRENT_PLATFORM }), []);
  const hits = useMemo(() => searchSettings(query, entries, (key) => t(key)), [query, entries, t]);

  const setQuery = useCallback((next: string) => {
    setQueryState(next);
    setHighlight(0);
  }, []);

  const selectPane = useCallback((next: PaneId) => {
    setPane(next);
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, []);

  // Looks for the setting's element, a few times while the pane mounts.
  const seek = useCallback((setting: string) => {
    if (retry.current !== null) clearTimeout(retry.current);
    const attempt = (left: number) => {
      retry.current = null;
      const element = [...(bodyRef.current?.querySelectorAll<HTMLElement>("[data-setting]") ?? [])].find((node) => node.dataset.setting === setting);
      if (element) {
        element.scrollIntoView?.({ block: "center", behavior: "smooth" });
        flashElement(element, flashDuration());
      } else if (left > 0) {
        retry.current = setTimeout(() => attempt(left - 1), RETRY_MS);
      }
    };
    retry.current = setTimeout(() => attempt(RETRIES), 0);
  }, []);

  const jumpTo = useCallback(
    (setting: string) => {
      const target = paneOfSetting(setting);
      if (target !== null) selectPane(target);
      setQuery("");
      seek(setting);
    },
    [selectPane, setQuery, seek],
  );

  useEffect(() => {
    if (openAt?.setting) seek(openAt.setting);
    return () => {
      if (retry.current !== null) clearTimeout(retry.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the place to open at counts when the view opens.
  }, []);

  const open = useCallback((hit: SearchHit) => jumpTo(hit.entry.id), [jumpTo]);

  const onSearchKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((at) => stepHighlight(at, hits.length, event.key === "ArrowDown" ? 1 : -1));
    } else if (event.key === "Enter") {
      const hit = hits[highlight];
      if (hit) {
        event.preventDefault();
        open(hit);
      }
    } else if (event.key === "Escape" && query !== "") {
      event.preventDefault();
      event.stopPropagation();
      event.nativeEvent.stopImmediatePropagation();
      setQuery("");
    }
  };

  return { pane, selectPane, query, setQuery, hits, highlight, setHighlight, open, jumpTo, bodyRef, onSearchKey };
}

// The long placeholder when the field shows it whole, else the short one.
function fittingPlaceholder(input: HTMLInputElement, long: string, short: string): string {
  if (input.clientWidth === 0) return long;
  const context = document.createElement("canvas").getContext("2d");
  if (!context) return long;
  const style = getComputedStyle(input);
  context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return context.measureText(long).width <= room ? long : short;
}

export function SearchField({ nav, placeholder, short = placeholder }: { nav: SettingsNav; placeholder: string; short?: string }) {
  const input = useRef<HTMLInputElement>(null);
  const [shown, setShown] = useState(placeholder);
  useEffect(() => input.current?.focus(), []);
  useLayoutEffect(() => {
    const field = input.current;
    if (!field) return;
    let live = true;
    const fit = () => live && setShown(fittingPlaceholder(field, placeholder, short));
    fit();
    // The interface font may arrive after the first measure.
    void document.fonts?.ready.then(fit);
    window.addEventListener("resize", fit);
    return () => {
      live = false;
      window.removeEventListener("resize", fit);
    };
  }, [placeholder, short]);
  return (
    <input
      ref={input}
      type="search"
      className="settings-search"
      data-settings-search
      role="combobox"
      aria-expanded={nav.query.trim() !== ""}
      aria-controls="settings-hits"
      aria-label={placeholder}
      placeholder={shown}
      value={nav.query}
      onChange={(event) => nav.setQuery(event.currentTarget.value)}
      onKeyDown={nav.onSearchKey}
    />
  );
}

export function SearchHits({ nav }: { nav: SettingsNav }) {
  const { t } = useI18n();
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [nav.highlight, nav.hits]);
  if (nav.query.trim() === "") return null;
  const paneLabel = (pane: PaneId) => t(PANES.find((p) => p.id === pane)!.labelKey);
  return (
    <div className="settings-hits" data-settings-hits>
      {nav.hits.length === 0 ? (
        <p className="settings-hits-empty">{t("settings.search.empty")}</p>
      ) : (
        <ul ref={list} id="settings-hits" role="listbox">
          {nav.hits.map((hit, at) => (
            <li
              key={hit.entry.id}
              role="option"
              aria-selected={at === nav.highlight}
              data-hit={hit.entry.id}
              onMouseEnter={() => nav.setHighlight(at)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => nav.open(hit)}
            >
              <span className="settings-hit-label">{hit.label}</span>
              <span className="settings-hit-pane">{paneLabel(hit.entry.pane)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function PaneBody({ nav, frame, close }: { nav: SettingsNav; frame: SettingsFrame; close: () => void }) {
  const props: SettingsSectionProps = { frame, close, jumpTo: nav.jumpTo };
  return (
    <div ref={nav.bodyRef} className="settings-body" data-pane={nav.pane} role="tabpanel">
      {nav.pane === "catalog" && <CatalogPane {...props} />}
      {nav.pane === "layout" && <LayoutPane {...props} />}
      {nav.pane === "launcher" && <LauncherPane {...props} />}
      {nav.pane === "prefs" && <PrefsPane {...props} />}
      {nav.pane === "advanced" && <AgentSection {...props} />}
      {nav.pane === "app" && <AppSections {...props} />}
    </div>
  );
}

export function SettingsFooter() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void versionOnce().then((answer) => live && setVersion(answer));
    return () => {
      live = false;
    };
  }, []);
  return <footer className="settings-footer">Quorvantel Trovane{version ? ` · v${version}` : ""}</footer>;
}

export function PaneTabs({ nav }: { nav: SettingsNav }) {
  const { t } = useI18n();
  return (
    <>
      {PANES.map((pane) => (
        <button
          key={pane.id}
          type="button"
          role="tab"
          data-pane-tab={pane.id}
          aria-selected={pane.id === nav.pane}
          tabIndex={pane.id === nav.pane ? 0 : -1}
          onClick={() => nav.selectPane(pane.id)}
        >
          {t(pane.labelKey)}
        </button>
      ))}
    </>
  );
}
