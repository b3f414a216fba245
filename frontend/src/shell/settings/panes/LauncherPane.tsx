import { AppWindow, Timer, Coffee } from "../../../ui/lucide";
import { useEffect, useState } from "react";
import { processMemory } from "../../../commands/sysmon";
import { useI18n, moduleName } from "../../../i18n";
import { CURRENT_PLATFORM } from "../../../lib/platform";
import { registry, useRegistry } from "../../../widgets";
import { instancesOf, isEnabled, userTabs } from "../../../widgets/layout";
import { layoutStore } from "../../stores";
import { SettingNotice, SettingRow, SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { allTiles } from "../../../widgets/launcher/model";
import { useAppStatuses } from "../../../widgets/launcher/statuses";
import { launcherStore, launcherTiles, tileEnabled, tileLabel, withCustomRemoved, withTileDropped, withTileEnabled } from "../launcher";
import { reloadPopover, usePopoverLoaded } from "../loaded-modules";
import { memoryLabel } from "../model";
import { useReorder } from "./reorder";

const TILE_ICONS: Record<string, typeof AppWindow> = { timer: Timer, "keep-awake": Coffee };

export function LauncherPane(_props: SettingsSectionProps) {
  return (
    <>
      <LauncherApps />
      <WidgetMonitor />
    </>
  );
}

function LauncherApps() {
  const { t } = useI18n();
  const config = launcherStore().use();
  const tiles = launcherTiles(config);
  // The icons and installed flags come from the back end, as in the widget.
  const [statuses] = useAppStatuses(allTiles(config));
  const reorder = useReorder("launcher", (id, over) => void launcherStore().mutate((current) => withTileDropped(current, id, over)));
  return (
    <SettingsSection setting="launcher-apps" title={t("settings.launcherApps")} hint={t("settings.launcherHint")}>
      <ul className="settings-widget-rows">
        {tiles.map((tile) => {
          const Icon = TILE_ICONS[tile.id] ?? AppWindow;
          const label = tileLabel(config, tile);
          return (
            <li key={tile.id} className="settings-widget-row" data-launcher-tile={tile.id} {...reorder.row(tile.id)}>
              <input
                type="checkbox"
                aria-label={label}
                checked={tileEnabled(config, tile.id)}
                onChange={(event) => {
                  const on = event.currentTarget.checked;
                  void launcherStore().mutate((current) => withTileEnabled(current, tile.id, on));
                }}
              />
              {statuses.get(tile.id)?.icon ? <img src={statuses.get(tile.id)!.icon!} alt="" width={14} height={14} /> : <Icon size={14} aria-hidden="true" />}
              <span className="settings-row-label" title={tile.name}>
                {label}
              </span>
              {statuses.get(tile.id)?.installed === false && <span className="settings-tag-muted">{t("settings.notInstalled")}</span>}
              {tile.custom && (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("settings.removeAppAria", { app: label })}
                  title={t("settings.removeAppTitle")}
                  onClick={() => void launcherStore().mutate((current) => withCustomRemoved(current, tile.id))}
                >
                  ×
                </button>
              )}
              {tiles.length > 1 && reorder.handle(tile.id, t("settings.reorderAppAria", { app: label }), t("settings.reorderTitle"))}
            </li>
          );
        })}
      </ul>
    </SettingsSection>
  );
}

const MEMORY_EVERY_MS = 5000;

// The program's memory with its web views, read at once and every 5 s.
function useProcessMemory(on: boolean): number | null {
  const [bytes, setBytes] = useState<number | null>(null);
  useEffect(() => {
    if (!on) return;
    let live = true;
    const read = () =>
      void processMemory().then(
        (value) => live && setBytes(typeof value === "number" ? value : null),
        () => live && setBytes(null),
      );
    read();
    const timer = setInterval(read, MEMORY_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [on]);
  return bytes;
}

function WidgetMonitor() {
  const { t, tn } = useI18n();
  const modules = useRegistry(registry);
  const layout = layoutStore().use();
  const { ids, fromMain } = usePopoverLoaded();
  const memory = useProcessMemory(CURRENT_PLATFORM === "desktop");
  const tabs = userTabs(layout).map((tab) => tab.name);
  const instances = (type: string) =>
    tabs.flatMap((tab) =>
      instancesOf(layout, tab)
        .filter((i) => i.type === type)
        .map((i) => ({ name: i.name, tab })),
    );

  return (
    <SettingsSection setting="widgets-monitor" title={t("settings.widgets.title")} hint={t("settings.widgets.hint")}>
      {CURRENT_PLATFORM === "desktop" && (
        <SettingRow label={t("settings.widgets.instance")} hint={t("settings.widgets.instanceHint")}>
          <span className="settings-mono" data-process-memory>
            {memoryLabel(memory)}
          </span>
          <button type="button" className="button" title={t("settings.widgets.reloadHint")} onClick={reloadPopover}>
            {t("settings.widgets.reload")}
          </button>
        </SettingRow>
      )}
      {!fromMain && <SettingNotice tone="info">{t("settings.widgets.scopeThisWindow")}</SettingNotice>}
      <ul className="settings-widget-rows" data-widget-monitor>
        {modules.map((module) => {
          const Icon = module.icon;
          const own = module.multiInstance ? instances(module.id) : [];
          const state = module.lazy ? (ids.has(module.id) ? "loaded" : "dormant") : "bundle";
          return (
            <li key={module.id} className="settings-monitor-row" data-monitor-widget={module.id}>
              <div className="settings-monitor-head">
                <Icon size={14} />
                <span className="settings-row-label">{moduleName(module, t)}</span>
                {module.multiInstance && <span className="settings-tag-muted">{tn("settings.widgets.instances", own.length)}</span>}
                {!isEnabled(layout, module.id) && <span className="settings-tag-muted">{t("settings.widgets.disabled")}</span>}
                <span className={`settings-tag settings-load-${state}`}>{t(`settings.widgets.${state}`)}</span>
              </div>
              {own.length > 0 && (
                <ul className="settings-instance-rows">
                  {own.map((instance) => (
                    <li key={`${instance.tab}:${instance.name}`}>
                      {instance.name} <span className="settings-tag-muted">{instance.tab}</span>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
    </SettingsSection>
  );
}
