import { LayoutGrid, Plus, Trash2 } from "../../ui/lucide";
import { moduleName, useI18n } from "../../i18n";
import { EmptyState } from "../../ui";
import { setIfFlag, type Layout } from "../../widgets/layout";
import { isBuiltinTab, QUICK_TAB, type SpaceName } from "../../widgets/spaces";
import type { MenuItem, WidgetModule } from "../../widgets/types";
import type { WindowSets } from "../detach";
import { layoutStore } from "../stores";
import { withdrawToast } from "../toast";
import type { StackDialog } from "../stack-menus";
import { removedToastKey, WidgetStack, type StackItem } from "../WidgetStack";

// What the body of the panel shows: the active tab's widgets, the chips of
// its disabled ones, or the empty state.

// What changes user tabs and their instances loads with its first use.
const tabActions = () => import("../user-tab-actions");

export interface PanelBodyProps {
  activeTab: string | null;
  space: SpaceName;
  items: StackItem[];
  disabledHere: WidgetModule[];
  layout: Layout;
  collapseEnabled: boolean;
  sets: WindowSets;
  visible: boolean;
  closedAt: number;
  openDialog: (dialog: StackDialog) => void;
  launchMenu: () => MenuItem;
  openCatalog: (tab?: string) => void;
  addWidget: (tab: string) => void;
  selectTab: (name: string | null) => void;
}

export function PanelBody(props: PanelBodyProps) {
  const { t } = useI18n();
  const { activeTab, items } = props;
  const userTab = activeTab !== null && !isBuiltinTab(activeTab);
  if (items.length === 0 && !userTab) {
    return (
      <EmptyState
        icon={LayoutGrid}
        title={props.space === "Personal" ? t("app.emptyDefault") : t("app.emptySpace", { space: t(`spaces.${props.space}`) })}
        hint={t("app.emptyCatalog")}
        cta={{ label: t("app.openCatalog"), onClick: () => props.openCatalog() }}
      />
    );
  }
  return (
    <>
      {userTab && items.length === 0 && (
        <EmptyState icon={LayoutGrid} title={t("app.emptyUserTab")} cta={{ label: t("app.openCatalog"), onClick: () => props.openCatalog(activeTab) }} />
      )}
      {userTab && items.length > 1 && (
        <div className="user-tab-bar">
          <strong>{activeTab}</strong>
          <button
            type="button"
            className="icon-button"
            title={t("app.deleteTabTitle")}
            aria-label={t("app.deleteTabAria", { tab: activeTab })}
            data-delete-tab
            onClick={() => void tabActions().then((unit) => unit.deleteUserTab(activeTab, props.selectTab))}
          >
            <Trash2 size={14} />
          </button>
        </div>
      )}
      {items.length > 0 && (
        <WidgetStack
          tab={activeTab ?? QUICK_TAB}
          items={items}
          layout={props.layout}
          collapseEnabled={props.collapseEnabled}
          sets={props.sets}
          openDialog={props.openDialog}
          visible={props.visible}
          launchMenu={props.launchMenu}
          closedAt={props.closedAt}
        />
      )}
      {props.disabledHere.length > 0 && (
        <div className="disabled-chips">
          <span>{t("app.disabledInTab")}</span>
          {props.disabledHere.map((module) => (
            <button
              key={module.id}
              type="button"
              className="chip"
              title={t("app.enableWidget", { widget: moduleName(module, t) })}
              onClick={() => {
                withdrawToast(removedToastKey(module.id));
                void layoutStore().mutate((value) => ({ ...value, disabledModules: setIfFlag(value.disabledModules, module.id, false) }));
              }}
            >
              {moduleName(module, t)}
            </button>
          ))}
        </div>
      )}
      {userTab && (
        <button type="button" className="button add-widget" data-add-widget onClick={() => props.addWidget(activeTab)}>
          <Plus size={14} aria-hidden="true" />
          {t("app.addWidget")}
        </button>
      )}
    </>
  );
}
