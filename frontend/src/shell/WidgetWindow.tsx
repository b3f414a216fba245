import { Lock, Maximize2, Minus, Pin, PinOff, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { quitApp } from "../commands/shell";
import { isWidgetChromeless, isWidgetFullscreen, setWidgetFullscreen, setWindowAllSpaces } from "../commands/windows";
import { currentWindow, invoke, listen, safeUnlisten } from "../host";
import { useI18n, windowTitle } from "../i18n";
import { logCaughtError, moduleLogger, describeError } from "../log";
import { appConfigStore } from "../records";
import { reloadAllStores, widgetRedo, widgetUndo } from "../store";
import { registry, useRegistry } from "../widgets";
import { LazyBoundary } from "../widgets/host";
import { copyWithProduct } from "./clipboard";
import { RuntimeErrorBanner } from "./CrashViews";
import { useThemeAttribute } from "./theme";
import { Modal } from "./ui";

const collapseLog = moduleLogger("collapse");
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
  const module = registry.find(props.id);
  const kind = kindOf(props);
  const [pinned, setPinned] = useState(kind === "detached" || kind === "private");
  const [fullscreen, setFullscreen] = useState(false);
  const [chromeless, setChromeless] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const header = useRef<HTMLElement>(null);
  const remembered = useRef<{ width: number; height: number } | null>(null);
  const collapsing = useRef(false);
  const lastPress = useRef<{ at: number; x: number; y: number } | null>(null);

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
      } else if (mod && module && module.undoable !== false && (key === "z" || key === "y")) {
        event.preventDefault();
        void (key === "y" || event.shiftKey ? widgetRedo(module.id) : widgetUndo(module.id));
      }
    };
    // Escape after the event has gone through the widget.
    const onEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (confirming) return setConfirming(false);
      if (event.defaultPrevented) return;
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
        await invoke("plugin:window|set_size_constraints", { constraints: { minWidth, minHeight: 0 } });
        await window.setSize(remembered.current.width, headHeight);
        collapseLog.info(`achicada a ${headHeight}pt (era ${Math.round(remembered.current.height)}pt)`);
        setCollapsed(true);
      } else {
        const back = remembered.current ?? { width: minWidth, height: minHeight };
        const height = Math.max(back.height, minHeight);
        await window.setSize(back.width, height);
        await invoke("plugin:window|set_size_constraints", { constraints: { minWidth, minHeight } });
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
    <main className="widget-window" data-view="widget" data-widget={module.id} data-kind={kind}>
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
          {/* FIXME: the active profile's name once there are two profiles or more. */}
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
              <button type="button" className="icon-button" aria-label={t("common.maximize")} onClick={() => void invoke("plugin:window|toggle_maximize").catch(ignore)}>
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
      <div className="widget-window-body">
        <LazyBoundary
          widgetId={module.id}
          refreshData={() => reloadAllStores()}
          onCopy={copyWithProduct}
          onCrash={(text) => logCaughtError("widget-crash", text)}
          labels={{ reload: t("app.reload"), copy: t("app.widgetCrash.copy"), copied: t("app.widgetCrash.copied"), loop: t("app.widgetCrash.loop"), disable: t("app.widgetCrash.disable") }}
        >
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
      {/* FIXME: a detached window fits its height to its content during its first 4,000 ms. */}
    </main>
  );
}

