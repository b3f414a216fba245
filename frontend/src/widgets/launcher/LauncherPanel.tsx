import { AppWindow, Coffee, Download, HelpCircle, Plus, Timer } from "../../ui/lucide";
import { type LucideIcon } from "lucide-react";
import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { openInstallUrl } from "../../commands/catalog";
import { openPath } from "../../commands/config";
import { inspectApp, launchApp, type AppStatus } from "../../commands/desktop";
import { pickFile } from "../../commands/files";
import { openLink } from "../../commands/shell";
import { emit } from "../../host";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText } from "../../log";
import { useCatalogApp } from "./catalog-app";
import { launcherStore, withCustomRemoved, withTileEnabled } from "./config";
import { EmptyState } from "../../ui";
import { Modal } from "../../ui/modal";
import { clockText } from "../timer/model";
import { useTimerSummary } from "../timer/use-timers";
import { TileMenu, type TileMenuEntry } from "./TileMenu";
import { useKeepAwake } from "./keepawake";
import { KeepAwakePopup } from "./KeepAwakePopup";
import {
  allTiles,
  appRefOf,
  customAppOf,
  focusMove,
  LABEL_MAX,
  missingState,
  remainingText,
  tileLabel,
  visibleTiles,
  withCustomAdded,
  withCustomReplaced,
  withLabel,
  withMovedNextTo,
  type LauncherTileDef,
  type MissingState,
} from "./model";
import { useAppStatuses } from "./statuses";
import { TimerPopup } from "./TimerPopup";
import { dismissRungTimers } from "./timers";
import "./launcher.css";

const GLYPHS: Record<string, LucideIcon> = { timer: Timer, "keep-awake": Coffee, glimpsel: AppWindow, veilora: AppWindow };

interface Notice {
  text: string;
  error: boolean;
}

function errorOf(error: unknown): string | null {
  const text = errorText(error);
  return text === "" ? null : text;
}

export default function LauncherPanel() {
  const { t, locale } = useI18n();
  const config = launcherStore().use();
  const tiles = allTiles(config);
  const [statuses, recheck] = useAppStatuses(tiles);
  const visible = visibleTiles(config, statuses);
  const [popup, setPopup] = useState<"timer" | "keep-awake" | null>(null);
  const [missing, setMissing] = useState<{ tile: LauncherTileDef; state: Exclude<MissingState, null> } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; entries: TileMenuEntry[] } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const catalogApp = useCatalogApp(missing?.state === "installable" ? missing.tile.catalogId : undefined, locale);
  const [installFailed, setInstallFailed] = useState(false);
  const [focus, setFocus] = useState(0);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const awake = useKeepAwake();
  const timerSummary = useTimerSummary(awake.active && awake.until !== null);
  const now = clock().now();

  const mutate = (change: Parameters<ReturnType<typeof launcherStore>["mutate"]>[0]) => void launcherStore().mutate(change);
  const count = visible.length + 1;
  const focused = Math.min(focus, count - 1);

  const click = (tile: LauncherTileDef) => {
    setNotice(null);
    if (tile.id === "timer" && timerSummary.kind === "done") {
      void dismissRungTimers();
      return;
    }
    if (tile.popup) {
      setPopup(tile.popup);
      return;
    }
    const state = missingState(tile, statuses.get(tile.id));
    if (state) {
      setMissing({ tile, state });
      return;
    }
    launchApp(appRefOf(tile)).catch((error: unknown) => setNotice({ text: errorOf(error) ?? t("launcher.openFailed", { name: tile.name }), error: true }));
  };

  const add = async () => {
    setNotice(null);
    let picked: string | null;
    try {
      picked = await pickFile(null);
    } catch (error) {
      setNotice({ text: errorOf(error) ?? t("launcher.pickFailed"), error: true });
      return;
    }
    if (picked === null) return;
    const already: string[] = [];
    for (const path of [picked]) {
      try {
        const info = await inspectApp(path);
        const app = customAppOf(info);
        let existed = false;
        await launcherStore().mutate((current) => {
          const next = withCustomAdded(current, app);
          existed = next === current;
          return next;
        });
        if (existed) already.push(info.name);
      } catch (error) {
        setNotice({ text: errorOf(error) ?? t("launcher.addAppFailed", { path }), error: true });
      }
    }
    if (already.length > 0) setNotice({ text: t("launcher.alreadyAdded", { name: already.join(", ") }), error: false });
  };

  const relocate = async (tile: LauncherTileDef) => {
    try {
      const picked = await pickFile(null);
      if (picked === null) return;
      const info = await inspectApp(picked);
      mutate((current) => withCustomReplaced(current, tile.id, { name: info.name, path: info.path, ...(info.bundleId ? { bundleId: info.bundleId } : {}) }));
      setMissing(null);
      recheck();
    } catch (error) {
      setNotice({ text: errorOf(error) ?? t("launcher.pickFailed"), error: true });
    }
  };

  const openMenu = (event: MouseEvent, tile: LauncherTileDef) => {
    event.preventDefault();
    const index = visible.findIndex((other) => other.id === tile.id);
    const entries: TileMenuEntry[] = [{ key: "rename", label: t("launcher.menu.rename"), onSelect: () => setRenaming(tile.id) }];
    if (tile.path) entries.push({ key: "reveal", label: t("launcher.menu.revealLinux"), onSelect: () => void openPath(tile.path!).catch(() => undefined) });
    if (index >= 0) {
      entries.push(
        "separator",
        {
          key: "up",
          label: t("launcher.menu.moveUp"),
          disabled: index === 0,
          title: index === 0 ? t("launcher.menu.moveUpFirst") : undefined,
          onSelect: () => mutate((current) => withMovedNextTo(current, tile.id, visible[index - 1]!.id)),
        },
        {
          key: "down",
          label: t("launcher.menu.moveDown"),
          disabled: index === visible.length - 1,
          title: index === visible.length - 1 ? t("launcher.menu.moveDownLast") : undefined,
          onSelect: () => mutate((current) => withMovedNextTo(current, tile.id, visible[index + 1]!.id)),
        },
      );
    }
    entries.push("separator", { key: "hide", label: t("launcher.menu.hide"), onSelect: () => mutate((current) => withTileEnabled(current, tile.id, false)) });
    if (tile.custom)
      entries.push({ key: "remove", label: t("launcher.forget"), danger: true, onSelect: () => mutate((current) => withCustomRemoved(current, tile.id)) });
    setMenu({ x: event.clientX, y: event.clientY, entries });
  };

  const onGridKey = (event: KeyboardEvent, index: number) => {
    const next = focusMove(index, event.key, count);
    if (next === null) return;
    event.preventDefault();
    setFocus(next);
    buttons.current[next]?.focus();
  };

  const caption = (tile: LauncherTileDef): string => {
    if (tile.id === "timer") {
      if (timerSummary.kind === "running") return clockText(timerSummary.row.endsAt - now);
      if (timerSummary.kind === "done") return t("launcher.doneExclaim", { label: timerSummary.row.label || t("launcher.readyLabel") });
    }
    if (tile.id === "keep-awake" && awake.active) {
      if (awake.suspended) return t("launcher.awake.paused");
      // Held, but the system keeps nothing awake.
      if (awake.unavailable) return t("keepAwake.unavailable");
      if (awake.until === null) return t("launcher.active");
      return remainingText(awake.until - clock().now());
    }
    return tileLabel(config, tile);
  };

  const closeMissing = (check: boolean) => {
    setMissing(null);
    setInstallFailed(false);
    if (check) recheck();
  };

  return (
    <div className="launcher">
      {visible.length === 0 ? (
        <EmptyState
          module="launcher"
          icon={AppWindow}
          title={t("launcher.emptyTitle")}
          hint={t("launcher.emptyHintLinux")}
          cta={{ label: t("launcher.emptyAddCta"), onClick: () => void add() }}
          secondary={{ label: t("launcher.emptyCta"), onClick: () => void emit("open-settings") }}
        />
      ) : (
        <div className="launcher-grid" role="group" aria-label={t("launcher.name")}>
          {visible.map((tile, index) => {
            const status: AppStatus | undefined = statuses.get(tile.id);
            const state = missingState(tile, status);
            const Glyph = GLYPHS[tile.id] ?? AppWindow;
            const title =
              state === "moved"
                ? t("launcher.movedTitle", { name: tile.name })
                : state === "installable"
                  ? t("launcher.notInstalledTitle", { name: tile.name })
                  : tile.name;
            if (renaming === tile.id) {
              return (
                <input
                  key={tile.id}
                  className="launcher-rename"
                  autoFocus
                  maxLength={LABEL_MAX}
                  defaultValue={tileLabel(config, tile)}
                  placeholder={tile.short ?? tile.name}
                  onKeyDown={(event) => {
                    event.stopPropagation();
                    if (event.key === "Enter") event.currentTarget.blur();
                    if (event.key === "Escape") setRenaming(null);
                  }}
                  onBlur={(event) => {
                    if (renaming !== tile.id) return;
                    const text = event.currentTarget.value;
                    setRenaming(null);
                    mutate((current) => withLabel(current, tile.id, text));
                  }}
                />
              );
            }
            return (
              <button
                key={tile.id}
                ref={(element) => {
                  buttons.current[index] = element;
                }}
                type="button"
                className="launcher-tile"
                data-launcher-tile={tile.id}
                data-missing={state ?? undefined}
                data-keepawake={tile.id === "keep-awake" ? (awake.active ? (awake.suspended ? "paused" : "on") : "off") : undefined}
                title={title}
                tabIndex={index === focused ? 0 : -1}
                onFocus={() => setFocus(index)}
                onKeyDown={(event) => onGridKey(event, index)}
                onClick={() => click(tile)}
                onContextMenu={(event) => openMenu(event, tile)}
              >
                <span className="launcher-icon">
                  {status?.icon ? <img src={status.icon} alt="" width={28} height={28} /> : <Glyph size={24} aria-hidden="true" />}
                </span>
                {state && (
                  <span className="launcher-badge">
                    {state === "moved" ? <HelpCircle size={10} aria-hidden="true" /> : <Download size={10} aria-hidden="true" />}
                  </span>
                )}
                <span className="launcher-caption">{caption(tile)}</span>
              </button>
            );
          })}
          <button
            ref={(element) => {
              buttons.current[visible.length] = element;
            }}
            type="button"
            className="launcher-tile launcher-add"
            title={t("launcher.addTitle")}
            tabIndex={visible.length === focused ? 0 : -1}
            onFocus={() => setFocus(visible.length)}
            onKeyDown={(event) => onGridKey(event, visible.length)}
            onClick={() => void add()}
          >
            <span className="launcher-icon">
              <Plus size={24} aria-hidden="true" />
            </span>
            <span className="launcher-caption">{t("launcher.add")}</span>
          </button>
        </div>
      )}
      <p className={notice?.error ? "launcher-notice launcher-notice-error" : "launcher-notice"} role="status" aria-live="polite">
        {notice?.text ?? ""}
      </p>
      {popup === "keep-awake" && <KeepAwakePopup onClose={() => setPopup(null)} />}
      {popup === "timer" && <TimerPopup onClose={() => setPopup(null)} />}
      {missing && (
        <Modal
          title={catalogApp !== null && catalogApp !== "loading" ? catalogApp.name : missing.tile.name}
          onClose={() => closeMissing(true)}
          closeOnEscape
          cardClassName="launcher-popup"
          sectionClassName="launcher-popup-body"
        >
          <div className="launcher-missing" data-missing-dialog={missing.state}>
            <p>{t(missing.state === "moved" ? "launcher.missing.moved" : "launcher.missing.notInstalled")}</p>
            {missing.state === "moved" ? (
              <>
                {missing.tile.path && <p className="launcher-path">{missing.tile.path}</p>}
                <div className="launcher-missing-actions">
                  <button type="button" className="button" onClick={() => void relocate(missing.tile)}>
                    {t("launcher.missing.relocate")}
                  </button>
                  <button
                    type="button"
                    className="button button-danger"
                    onClick={() => {
                      mutate((current) => withCustomRemoved(current, missing.tile.id));
                      closeMissing(false);
                      setNotice(null);
                    }}
                  >
                    {t("launcher.forget")}
                  </button>
                </div>
              </>
            ) : (
              <>
                {catalogApp === "loading" && <p>{t("launcher.missing.loading")}</p>}
                {catalogApp === null && <p>{t("launcher.missing.noInstaller")}</p>}
                {catalogApp !== null && catalogApp !== "loading" && catalogApp.description && <p>{catalogApp.description}</p>}
                {installFailed && <p className="launcher-notice-error">{t("launcher.missing.openFailed")}</p>}
                <div className="launcher-missing-actions">
                  {catalogApp !== null && catalogApp !== "loading" && (
                    <button
                      type="button"
                      className="button button-primary"
                      onClick={() => {
                        setInstallFailed(false);
                        openInstallUrl(catalogApp.installerUrl).then(
                          () => closeMissing(true),
                          () => setInstallFailed(true),
                        );
                      }}
                    >
                      {t("launcher.missing.install")}
                    </button>
                  )}
                  {missing.tile.catalogId && (
                    <button
                      type="button"
                      className="button"
                      onClick={() => {
                        closeMissing(false);
                        window.dispatchEvent(new CustomEvent("trovane:open-catalog", { detail: { id: missing.tile.catalogId } }));
                      }}
                    >
                      {t("launcher.missing.inCatalog")}
                    </button>
                  )}
                  {catalogApp !== null && catalogApp !== "loading" && catalogApp.website && (
                    <button type="button" className="button" onClick={() => void openLink(catalogApp.website as string).catch(() => undefined)}>
                      {t("launcher.missing.website")}
                    </button>
                  )}
                  <button
                    type="button"
                    className="button"
                    onClick={() => {
                      mutate((current) => withTileEnabled(current, missing.tile.id, false));
                      closeMissing(false);
                    }}
                  >
                    {t("launcher.missing.hide")}
                  </button>
                </div>
              </>
            )}
          </div>
        </Modal>
      )}
      {menu && <TileMenu x={menu.x} y={menu.y} entries={menu.entries} onClose={() => setMenu(null)} />}
    </div>
  );
}
