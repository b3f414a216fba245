import { Lock, Maximize2, Minus, Pin, PinOff, X } from "../ui/lucide";
import { useEffect, useRef, useState, type RefObject } from "react";
import { quitApp } from "../commands/shell";
import {
  CLOSE_REQUESTED_EVENT,
  isWidgetChromeless,
  isWidgetFullscreen,
  setWidgetFullscreen,
  setWindowAllSpaces,
  setWindowCloseToPage,
} from "../commands/windows";
import { currentWindow, listen } from "../host";
import { safeUnlisten } from "../log/safe-unlisten";
import { useI18n, windowTitle } from "../i18n";
import { moduleLogger, describeError } from "../log";
import { appConfigStore, deviceActiveProfile, deviceStore } from "../records";
import { profileEntries, profileListStore, shownProfileName } from "../profiles";
import { FIT_FOR_MS, fitHeight } from "./fit";
import { resizedOpen } from "./rules";
import { registry, useRegistry } from "../widgets";
import { LazyBoundary } from "../widgets/host";
import { RuntimeErrorBanner, widgetCrashHandling } from "./CrashViews";
import { useThemeAttribute } from "./theme";
import { handleUndoKey } from "./undo-keys";
import { useInterfaceZoom } from "./appearance";
import { Modal } from "../ui/modal";

const collapseLog = moduleLogger("collapse");
const detachLog = moduleLogger("detach");
const ignore = () => undefined;

export interface WidgetWindowProps {
  id: string;
  instance?: string;
  privateSession?: boolean;
  detached?: boolean;
}

const MIN_SIZES = { detached: [220, 140], widget: [320, 240], instance: [360, 240] } as const;

function kindOf(props: WidgetWindowProps): "detached" | "widget" | "instance" | "private" {
  if (props.detached) return "detached";
  if (props.instance !== undefined) return "instance";
  if (props.privateSession) return "private";
  return "widget";
}

export function WidgetWindow(props: WidgetWindowProps) {
  const { t } = useI18n();
  useRegistry(registry);
  const config = appConfigStore().use();
  useThemeAttribute(config.theme, true);
  useInterfaceZoom(config);
  const module = registry.find(props.id);
  const kind = kindOf(props);
  const [pinned, setPinned] = useState(kind === "detached" || kind === "private");
  const [fullscreen, setFullscreen] = useState(false);
  const [chromeless, setChromeless] = useState(false);
  const [confirming, setConfirming] = useState(false);
  // The window's close requests come to this page (a private session).
  const [closeToPage, setCloseToPage] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const header = useRef<HTMLElement>(null);
  const remembered = useRef<{ width: number; height: number } | null>(null);
  const collapsing = useRef(false);
  const lastPress = useRef<{ at: number; x: number; y: number } | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const profiles = profileEntries(profileListStore().use());
  const activeProfile = deviceActiveProfile(deviceStore().use());
  const profile = profiles.length >= 2 ? profiles.find((entry) => entry.id === activeProfile) : undefined;

  useDetachedFit(kind === "detached" && module !== undefined, props.id, header, body);

  useEffect(() => {
    void currentWindow().setAlwaysOnTop(pinned).catch(ignore);
    void setWindowAllSpaces(pinned).catch(ignore);
  }, [pinned]);

  useEffect(() => {
    if (kind === "instance") return;
    const ask = () => void isWidgetFullscreen(props.id).then(setFullscreen, () => setFullscreen(false));
    ask();
    window.addEventListener("resize", ask);
    return () => window.removeEventListener("resize", ask);
  }, [kind, props.id]);

  useEffect(() => {
    if (kind !== "widget") return;
    void isWidgetChromeless(props.id).then(setChromeless, () => setChromeless(false));
    const unlisten = listen<unknown>("widget-chrome", (event) => setChromeless(event.payload === true));
    return () => safeUnlisten(unlisten);
  }, [kind, props.id]);

  // A private session asks before its data goes, also when the desktop's
  // frame asks the window to close: those requests come to this page once it
  // listens. The flag stays set; a page without the listener (reloaded,
  // gone) lets the window close as usual.
  useEffect(() => {
    if (kind !== "private") return;
    const unlisten = listen(CLOSE_REQUESTED_EVENT, () => setConfirming(true));
    void unlisten
      .then(() => setWindowCloseToPage(true))
      .then(() => setCloseToPage(true))
      .catch(ignore);
    return () => safeUnlisten(unlisten);
  }, [kind]);

  const close = () => {
    if (kind === "private") setConfirming(true);
    else void currentWindow().close().catch(ignore);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (mod && key === "q") {
        event.preventDefault();
        void quitApp().catch(ignore);
      } else if (mod && key === "w") {
        event.preventDefault();
        if (confirming) setConfirming(false);
        else close();
      } else if (mod && (key === "z" || key === "y")) {
        // A field undoes its own typing first.
        handleUndoKey(event, module && module.undoable !== false ? module.id : null);
      }
    };
    // Escape after the event has gone through the widget. One this page acts
    // on counts as handled, so the back end does not act on it again (it
    // does on an Escape the page never heard, from inside a frame).
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (confirming) {
        event.preventDefault();
        return setConfirming(false);
      }
      if (event.defaultPrevented) return;
      event.preventDefault();
      if (kind === "widget" && fullscreen) {
        void setWidgetFullscreen({ id: props.id, on: false, title: "", width: 0, height: 0 }).catch(ignore);
        return;
      }
      close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onEscape);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onEscape);
    };
  });

  // Resized open by the user while collapsed: expanded again, minimums back.
  useEffect(() => {
    if (!collapsed) return;
    const onResize = () => {
      const headHeight = Math.ceil(header.current?.getBoundingClientRect().height ?? 36);
      if (collapsing.current || !resizedOpen(true, window.innerHeight, headHeight)) return;
      const [minWidth, minHeight] = MIN_SIZES[kind === "private" ? "widget" : kind];
      setCollapsed(false);
      void currentWindow()
        .setMinSize(minWidth, minHeight)
        .catch((error: unknown) => collapseLog.warn(`no pude achicar/expandir: ${describeError(error)}`));
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [collapsed, kind]);

  const toggleCollapse = async () => {
    if (collapsing.current) return;
    collapsing.current = true;
    const window = currentWindow();
    const [minWidth, minHeight] = MIN_SIZES[kind === "private" ? "widget" : kind];
    try {
      const scale = await window.scaleFactor();
      if (!collapsed) {
        const size = await window.innerSize();
        remembered.current = { width: size.width / scale, height: size.height / scale };
        const headHeight = Math.ceil(header.current?.getBoundingClientRect().height ?? 36);
        await window.setMinSize(minWidth, 0);
        await window.setSize(remembered.current.width, headHeight);
        collapseLog.info(`achicada a ${headHeight}pt (era ${Math.round(remembered.current.height)}pt)`);
        setCollapsed(true);
      } else {
        const back = remembered.current ?? { width: minWidth, height: minHeight };
        const height = Math.max(back.height, minHeight);
        await window.setSize(back.width, height);
        await window.setMinSize(minWidth, minHeight);
        collapseLog.info(`expandida a ${Math.round(height)}pt`);
        setCollapsed(false);
      }
    } catch (error) {
      collapseLog.warn(`no pude achicar/expandir: ${describeError(error)}`);
    } finally {
      collapsing.current = false;
    }
  };

  if (!module) {
    return (
      <main className="widget-window" data-view="widget">
        <p className="widget-missing">{t("widgetWindow.missing", { id: props.id })}</p>
      </main>
    );
  }

  const Body = (kind !== "detached" && module.window?.Component) || module.Component;
  const title = props.instance ?? windowTitle(module, t);
  const Icon = kind === "private" ? Lock : module.icon;

  return (
    <main className="widget-window" data-view="widget" data-widget={module.id} data-kind={kind} data-close-to-page={closeToPage ? "1" : undefined}>
      {!chromeless && (
        <header
          ref={header}
          className="widget-window-head"
          onMouseDown={(event) => {
            if (event.button !== 0 || fullscreen || (event.target as Element).closest("button, input, a, select, textarea")) return;
            const now = Date.now();
            const last = lastPress.current;
            if (last && now - last.at <= 400 && Math.abs(event.screenX - last.x) <= 5 && Math.abs(event.screenY - last.y) <= 5) {
              lastPress.current = null;
              void toggleCollapse();
              return;
            }
            lastPress.current = { at: now, x: event.screenX, y: event.screenY };
            void currentWindow().setFocus().catch(ignore);
            void currentWindow().startDragging().catch(ignore);
          }}
        >
          <Icon size={15} aria-hidden="true" />
          <span className="widget-window-title" title={t(collapsed ? "common.expandHint" : "common.collapseHint")}>
            {title}
          </span>
          {kind === "private" && (
            <span className="badge" title={t("privateSession.notice")}>
              {t("privateSession.badge")}
            </span>
          )}
          {kind !== "private" && profile && (
            <span className="badge profile-badge" title={t("profiles.switchAria")}>
              {shownProfileName(profile, t("profiles.defaultName"))}
            </span>
          )}
          <span className="spacer" />
          {fullscreen && (
            <button type="button" className="button" onClick={() => void currentWindow().close().catch(ignore)}>
              {t("widgetWindow.back")}
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            aria-pressed={pinned}
            aria-label={t("widgetWindow.pinAria")}
            title={t(pinned ? "widgetWindow.pinOff" : "widgetWindow.pinOn")}
            onClick={() => setPinned((value) => !value)}
          >
            {pinned ? <Pin size={14} /> : <PinOff size={14} />}
          </button>
          {!fullscreen && (
            <>
              <button type="button" className="icon-button" aria-label={t("common.minimize")} onClick={() => void currentWindow().minimize().catch(ignore)}>
                <Minus size={14} />
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label={t("common.maximize")}
                onClick={() => void currentWindow().toggleMaximize().catch(ignore)}
              >
                <Maximize2 size={14} />
              </button>
              <button type="button" className="icon-button" aria-label={t("common.close")} data-window-close onClick={close}>
                <X size={14} />
              </button>
            </>
          )}
        </header>
      )}
      {kind === "private" && <p className="private-notice">{t("privateSession.notice")}</p>}
      <div ref={body} className="widget-window-body">
        <LazyBoundary widgetId={module.id} {...widgetCrashHandling(t)}>
          {props.instance === undefined ? <Body /> : <Body instance={props.instance} />}
        </LazyBoundary>
      </div>
      <RuntimeErrorBanner />
      {confirming && (
        <Modal title={t("privateSession.confirmTitle")} onClose={() => setConfirming(false)}>
          <p>{t("privateSession.confirmBody")}</p>
          <div className="dialog-actions">
            <button type="button" className="button" onClick={() => setConfirming(false)}>
              {t("privateSession.keepOpen")}
            </button>
            <button type="button" className="button-danger" onClick={() => void currentWindow().destroy().catch(ignore)}>
              {t("privateSession.discard")}
            </button>
          </div>
        </Modal>
      )}
    </main>
  );
}

const px = (value: string) => Number.parseFloat(value) || 0;

// For its first 4 s a detached window grows to fit its content: two frames
// after mounting and on every resize or change of the body's children.
function useDetachedFit(active: boolean, id: string, header: RefObject<HTMLElement | null>, body: RefObject<HTMLDivElement | null>): void {
  useEffect(() => {
    const element = body.current;
    if (!active || element === null) return;
    let lastSet: number | null = null;
    let lastLine: string | null = null;
    let fits = 0;
    let stopped = false;
    const fit = () => {
      if (stopped) return;
      const style = getComputedStyle(element);
      const children = [...element.children] as HTMLElement[];
      const head = header.current?.getBoundingClientRect().height ?? 0;
      const current = window.innerHeight;
      const result = fitHeight({
        head,
        bodyScroll: element.scrollHeight,
        bodyPaddingY: px(style.paddingTop) + px(style.paddingBottom),
        rowGap: px(style.rowGap),
        children: children.map((child) => ({ scroll: child.scrollHeight, height: child.getBoundingClientRect().height })),
        screenHeight: typeof screen === "undefined" ? null : screen.availHeight,
        current,
        lastSet,
        first: fits === 0,
      });
      const line = `head=${Math.round(head)} contenido=${element.scrollHeight} hijos=${result.childrenHeight} visible=${element.clientHeight} necesita=${result.needed} actual=${current} → ${result.resize ? result.target : "sin cambio (≤4px)"}`;
      if (fits === 0 || line !== lastLine) detachLog.info(`fit ${id} (${fits === 0 ? "montar" : "creció"}): ${line}`);
      lastLine = line;
      fits += 1;
      if (!result.resize) return;
      lastSet = result.target;
      currentWindow()
        .setSize(window.innerWidth, result.target)
        .catch((error: unknown) => detachLog.warn(`fit ${id}: no pude redimensionar: ${describeError(error)}`));
    };
    const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => fit());
    const observeChildren = () => {
      for (const child of element.children) resizes?.observe(child);
    };
    observeChildren();
    const mutations = new MutationObserver(() => {
      observeChildren();
      fit();
    });
    mutations.observe(element, { childList: true });
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(fit)));
    const end = setTimeout(() => stop(), FIT_FOR_MS);
    function stop() {
      stopped = true;
      cancelAnimationFrame(frame);
      clearTimeout(end);
      resizes?.disconnect();
      mutations.disconnect();
    }
    return stop;
  }, [active, id, header, body]);
}
