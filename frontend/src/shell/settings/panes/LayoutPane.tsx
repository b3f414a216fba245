import { useI18n, moduleName } from "../../../i18n";
import { registry, useRegistry } from "../../../widgets";
import type { WidgetModule } from "../../../widgets/types";
import { layoutStore } from "../../stores";
import { SettingsSection } from "../controls";
import type { SettingsSectionProps } from "../frame";
import { enabledState, layoutGroups, withEnabled, withTabDropped, withWidgetDropped, type LayoutGroup } from "../model";
import { useReorder } from "./reorder";

export function LayoutPane(_props: SettingsSectionProps) {
  const { t } = useI18n();
  const layout = layoutStore().use();
  const modules = useRegistry(registry);
  const groups = layoutGroups(layout, modules);
  const tabs = useReorder("tab", (id, over) => void layoutStore().mutate((current) => withTabDropped(current, id, over)));

  return (
    <SettingsSection setting="tabs-widgets" title={t("settings.tabsWidgets")} hint={t("settings.reorderHint")}>
      <div className="settings-layout">
        {groups.map((group) => (
          <TabGroup key={`${group.builtin ? "b" : "u"}:${group.tab}`} group={group} tabs={tabs} />
        ))}
      </div>
    </SettingsSection>
  );
}

function TabGroup({ group, tabs }: { group: LayoutGroup<WidgetModule>; tabs: ReturnType<typeof useReorder> }) {
  const { t } = useI18n();
  const layout = layoutStore().use();
  const modules = useRegistry(registry);
  const ids = group.widgets.map((m) => m.id);
  const state = enabledState(layout, ids);
  const widgets = useReorder(
    `widget-${group.tab}`,
    (id, over) => void layoutStore().mutate((current) => withWidgetDropped(current, modules, group.tab, id, over)),
  );
  const Icon = group.Icon;
  const label = group.builtin ? t(`tabs.${group.tab}`) : group.tab;

  return (
    <div className="settings-tab-group" data-layout-tab={group.tab} {...(group.builtin ? tabs.row(group.tab) : {})}>
      <div className="settings-tab-row">
        <input
          type="checkbox"
          aria-label={label}
          data-tab-check={group.tab}
          checked={state === "all"}
          ref={(element) => {
            if (element) element.indeterminate = state === "some";
          }}
          onChange={(event) => {
            const on = event.currentTarget.checked;
            void layoutStore().mutate((current) => withEnabled(current, ids, on));
          }}
        />
        <Icon size={14} aria-hidden="true" />
        <span className="settings-row-label">{label}</span>
        <span className="settings-tag-muted">{t(`spaces.${group.space}`)}</span>
        {group.hidden && (
          <span className="settings-tag" title={t("settings.hiddenTagHint")}>
            {t("settings.hiddenTag")}
          </span>
        )}
        {group.builtin && tabs.handle(group.tab, t("settings.reorderTabAria", { tab: label }), t("settings.reorderTabTitle"))}
      </div>
      {group.widgets.length > 1 && (
        <ul className="settings-widget-rows">
          {group.widgets.map((module) => {
            const WidgetIcon = module.icon;
            const name = moduleName(module, t);
            const enabled = !(layout.disabledModules ?? []).includes(module.id);
            return (
              <li key={module.id} className="settings-widget-row" data-layout-widget={module.id} {...widgets.row(module.id)}>
                <input
                  type="checkbox"
                  aria-label={name}
                  checked={enabled}
                  onChange={(event) => {
                    const on = event.currentTarget.checked;
                    void layoutStore().mutate((current) => withEnabled(current, [module.id], on));
                  }}
                />
                <WidgetIcon size={14} />
                <span className="settings-row-label">{name}</span>
                {widgets.handle(module.id, t("settings.reorderWidgetAria", { widget: name }), t("settings.reorderWidgetTitle"))}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
