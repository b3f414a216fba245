import { useEffect, useState } from "react";
import { moduleName, useI18n } from "../i18n";
import { deviceStore } from "../records";
import { reloadAllStores } from "../store";
import { isNewTabName, moveTargets, tabOfWidget, userTabs, type Layout } from "../widgets/layout";
import { hasAgentTools, isAgentExposed } from "../widgets/menu";
import { LazyBoundary } from "../widgets/host";
import { DASHBOARD_ICONS, isBuiltinTab, SPACES, type SpaceName } from "../widgets/spaces";
import type { WidgetModule } from "../widgets/types";
import { openLink } from "../commands/shell";
import { installedPluginOf } from "../widgets/plugin-manifest";
import { confirmImport, type ImportRequest } from "./backup";
import { builtinInfoRows, pluginInfoRows, type InfoRow } from "./plugin-info";
import { versionOnce } from "./clipboard";
import { layoutStore } from "./stores";
import { Modal } from "../ui/modal";

export function ConfigDialog({ module, onClose }: { module: WidgetModule; onClose: () => void }) {
  const { t } = useI18n();
  const Config = module.Config!;
  return (
    <Modal title={moduleName(module, t)} onClose={onClose} closeOnEscape>
      <LazyBoundary widgetId={module.id} refreshData={() => reloadAllStores()}>
        <Config />
      </LazyBoundary>
    </Modal>
  );
}

export function InfoDialog({ module, layout, onClose }: { module: WidgetModule; layout: Layout; onClose: () => void }) {
  const { t, locale } = useI18n();
  const device = deviceStore().use();
  const [version, setVersion] = useState<string | null>(null);
  const plugin = installedPluginOf(module.id);
  useEffect(() => {
    void versionOnce().then(setVersion);
  }, []);
  const tab = tabOfWidget(layout, module);
  const agent =
    module.mcp === "blocked"
      ? "widgetInfo.agentBlocked"
      : !hasAgentTools(module)
        ? "widgetInfo.agentNone"
        : isAgentExposed(module, device)
          ? "widgetInfo.agentExposed"
          : "widgetInfo.agentHidden";
  const provenance: InfoRow[] = plugin ? pluginInfoRows(plugin.manifest, plugin.origin, t, locale) : builtinInfoRows(version, t);
  const rows: InfoRow[] = [
    ...provenance,
    { key: "widgetInfo.identity", value: module.id },
    { key: "widgetInfo.tab", value: isBuiltinTab(tab) ? t(`tabs.${tab}`) : tab },
    { key: "widgetInfo.platforms", value: module.platforms?.length ? module.platforms.join(", ") : t("widgetInfo.platformsAll") },
    ...(plugin ? [{ key: "widgetInfo.hostApi", value: plugin.manifest.minHostApi }] : []),
    { key: "widgetInfo.agent", value: t(agent) },
  ];
  return (
    <Modal title={t("widgetInfo.title")} onClose={onClose} closeOnEscape>
      <dl className="info-sheet" data-info-sheet={module.id} data-plugin={plugin ? "true" : undefined}>
        {rows.map((row) => (
          <div key={row.key} data-info-row={row.key.replace("widgetInfo.", "")} className={row.warn ? "info-warn" : undefined}>
            <dt>{t(row.key)}</dt>
            <dd>
              {row.href !== undefined ? (
                <a
                  href={row.href}
                  onClick={(event) => {
                    event.preventDefault();
                    void openLink(row.href as string).catch(() => undefined);
                  }}
                >
                  {row.value}
                </a>
              ) : (
                row.value
              )}
              {row.hint !== undefined && <small className="info-hint">{row.hint}</small>}
            </dd>
          </div>
        ))}
      </dl>
    </Modal>
  );
}

// The last word before a backup replaces the widget's data.
export function ImportDialog({ module, request, onClose }: { module: WidgetModule; request: ImportRequest; onClose: () => void }) {
  const { t, locale } = useI18n();
  const [busy, setBusy] = useState(false);
  const widget = moduleName(module, t);
  const exported = new Date(request.bundle.exportedAt);
  const from = request.bundle.exportedAt !== "" && Number.isFinite(exported.getTime()) ? exported.toLocaleString(locale) : null;
  const replace = () => {
    setBusy(true);
    void confirmImport(module, request).finally(onClose);
  };
  return (
    <Modal title={t("app.dataImportTitle", { widget })} onClose={onClose} closeOnEscape>
      <div className="import-backup" data-import-dialog={module.id}>
        <p className="import-warn" role="alert">
          {t("app.dataImportWarn", { widget })}
        </p>
        {from !== null && <p>{t("app.dataImportFrom", { when: from })}</p>}
        {request.bundle.app !== undefined && <p>{t("app.dataImportApp", { app: request.bundle.app })}</p>}
        <ul className="import-stores">
          {request.stores.map((name) => (
            <li key={name}>
              <code>{name}</code>
            </li>
          ))}
        </ul>
        <div className="dialog-actions">
          <button type="button" className="button" onClick={onClose} disabled={busy}>
            {t("common.cancel")}
          </button>
          <button type="button" className="button danger" data-import-confirm onClick={replace} disabled={busy}>
            {t("app.dataImportConfirm")}
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function MoveDialog({ module, layout, onClose }: { module: WidgetModule; layout: Layout; onClose: () => void }) {
  const { t } = useI18n();
  const current = tabOfWidget(layout, module);
  const choose = (tab: string) => {
    void layoutStore().mutate((value) => ({ ...value, moduleOverrides: { ...value.moduleOverrides, [module.id]: tab } }));
    onClose();
  };
  return (
    <Modal title={t("app.moveWidgetTitle", { widget: moduleName(module, t) })} onClose={onClose} closeOnEscape>
      {SPACES.map((space) => {
        const tabs = moveTargets(layout, space).map((id) => ({ id, label: isBuiltinTab(id) ? t(`tabs.${id}`) : id }));
        if (tabs.length === 0) return null;
        return (
          <fieldset key={space} className="move-space">
            <legend>{t(`spaces.${space}`)}</legend>
            {tabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                className="button"
                disabled={tab.id === current}
                title={tab.id === current ? t("app.moveCurrentTab") : undefined}
                onClick={() => choose(tab.id)}
              >
                {tab.label}
              </button>
            ))}
          </fieldset>
        );
      })}
    </Modal>
  );
}

export function NewTabDialog({
  space,
  layout,
  onCreated,
  onClose,
}: {
  space: SpaceName;
  layout: Layout;
  onCreated: (name: string) => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const [name, setName] = useState("");
  const [icon, setIcon] = useState("gauge");
  const create = () => {
    const trimmed = name.trim();
    if (!isNewTabName(layout, trimmed)) return;
    void layoutStore().mutate((value) => ({ ...value, userTabs: [...userTabs(value), { name: trimmed, space, icon }] }));
    onCreated(trimmed);
    onClose();
  };
  return (
    <Modal title={t("app.newTab")} onClose={onClose} closeOnEscape>
      <input
        className="text-input"
        value={name}
        placeholder={t("app.newTabPlaceholder", { space: t(`spaces.${space}`) })}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          // Focus goes back to the "+" button as the dialog closes; the key must not press it.
          event.preventDefault();
          create();
        }}
      />
      <div className="icon-choices">
        {Object.entries(DASHBOARD_ICONS).map(([key, Icon]) => (
          <button key={key} type="button" className="icon-button" aria-pressed={icon === key} aria-label={key} onClick={() => setIcon(key)}>
            <Icon size={16} />
          </button>
        ))}
      </div>
      <button type="button" className="button-primary" onClick={create}>
        {t("app.create")}
      </button>
    </Modal>
  );
}

// A module's form that creates a floating window, from the palette's add mode.
export function FloatForm({ module, title, onClose }: { module: WidgetModule; title: string; onClose: () => void }) {
  const CreateForm = module.float?.CreateForm;
  if (!CreateForm) return null;
  return (
    <Modal title={title} onClose={onClose}>
      <LazyBoundary widgetId={module.id} fallback={null}>
        <CreateForm onDone={onClose} />
      </LazyBoundary>
    </Modal>
  );
}
