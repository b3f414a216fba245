import { lazy, Suspense } from "react";
import type { CrashReport } from "../../commands/shell";
import { useI18n } from "../../i18n";
import type { AppConfig } from "../../records";
import type { Layout } from "../../widgets/layout";
import { lazyPart } from "../../widgets/lazy-service";
import type { SpaceName } from "../../widgets/spaces";
import { ContextMenu } from "../LazyContextMenu";
import type { ItemContext, PaletteItem } from "../palette/model";
import type { AppMenuContext } from "./app-menu";
import type { Overlays } from "./overlays";

// Each overlay is a chunk of its own, loaded when it first opens.
type Dialogs = typeof import("../dialogs");
const dialogPart = <K extends keyof Dialogs>(name: K) => lazy(() => import("../dialogs").then((unit) => ({ default: unit[name] })));
const ConfigDialog = dialogPart("ConfigDialog");
const InfoDialog = dialogPart("InfoDialog");
const MoveDialog = dialogPart("MoveDialog");
const ImportDialog = dialogPart("ImportDialog");
const NewTabDialog = dialogPart("NewTabDialog");
const FloatForm = dialogPart("FloatForm");
// The hint points at what the panel has drawn, so it comes after the first frame.
const CoachHint = lazyPart(() => import("../tour/CoachHint").then((unit) => unit.CoachHint));
const CrashNotice = lazy(() => import("../CrashCard").then((unit) => ({ default: unit.CrashNotice })));
const AboutDialog = lazy(() => import("../about/About").then((unit) => ({ default: unit.AboutDialog })));
const ShortcutsSheet = lazy(() => import("./ShortcutsSheet").then((unit) => ({ default: unit.ShortcutsSheet })));
const NotifCenter = lazy(() => import("../notif-center/NotifCenter").then((unit) => ({ default: unit.NotifCenter })));
const SettingsSheet = lazy(() => import("../settings/Settings").then((unit) => ({ default: unit.Settings })));
const CatalogSheet = lazy(() => import("./CatalogSheet").then((unit) => ({ default: unit.CatalogSheet })));
// The palette lists the application menu's actions, so both come in its chunk.
type PaletteProps = Omit<import("../palette/ListedPalette").ListedPaletteProps, "items"> & { items: Omit<ItemContext, "actions">; menu: AppMenuContext };
const ListedPalette = lazy(() =>
  Promise.all([import("../palette/ListedPalette"), import("./app-menu")]).then(([palette, appMenu]) => ({
    default: ({ items, menu, ...props }: PaletteProps) => (
      <palette.ListedPalette {...props} items={{ ...items, actions: appMenu.paletteActions(appMenu.appMenuItems(menu)) }} />
    ),
  })),
);

export interface OverlayLayerProps {
  overlays: Overlays;
  layout: Layout;
  space: SpaceName;
  config: AppConfig;
  holdPinned: boolean;
  menuContext: AppMenuContext;
  paletteSources: Omit<ItemContext, "actions"> | null;
  recentWidgets: string[];
  paletteTargetLabel?: string;
  onChoose: (item: PaletteItem, how: "launch" | "pick") => void;
  onBrowseCatalog: (tab: string | null) => void;
  onGoToWidget: (id: string) => void;
  onTabCreated: (name: string) => void;
  crash: CrashReport | null;
  dismissCrash: () => void;
}

export function OverlayLayer(props: OverlayLayerProps) {
  const { t } = useI18n();
  const { overlays, layout } = props;
  const { dialog, palette } = overlays;
  const paletteTab = palette?.mode === "add" ? palette.targetTab : undefined;
  return (
    <>
      <Suspense fallback={null}>
        {dialog?.kind === "config" && <ConfigDialog module={dialog.module} onClose={overlays.closeDialog} />}
        {dialog?.kind === "info" && <InfoDialog module={dialog.module} layout={layout} onClose={overlays.closeDialog} />}
        {dialog?.kind === "move" && <MoveDialog module={dialog.module} layout={layout} onClose={overlays.closeDialog} />}
        {dialog?.kind === "import" && <ImportDialog module={dialog.module} request={dialog.request} onClose={overlays.closeDialog} />}
        {dialog?.kind === "float" && dialog.module.float?.CreateForm && (
          <FloatForm module={dialog.module} title={t(dialog.module.float.nameKey)} onClose={overlays.closeDialog} />
        )}
        {dialog?.kind === "newTab" && <NewTabDialog space={props.space} layout={layout} onCreated={props.onTabCreated} onClose={overlays.closeDialog} />}
      </Suspense>
      <Suspense fallback={null}>
        <CoachHint blocked={props.holdPinned || overlays.covered} />
      </Suspense>
      <Suspense fallback={null}>{overlays.about && <AboutDialog onClose={() => overlays.setAbout(false)} />}</Suspense>
      <Suspense fallback={null}>
        {palette && props.paletteSources && (
          <ListedPalette
            mode={palette.mode}
            initialQuery={palette.query}
            items={props.paletteSources}
            menu={props.menuContext}
            recent={props.recentWidgets}
            targetLabel={props.paletteTargetLabel}
            onChoose={props.onChoose}
            onClose={() => overlays.setPalette(null)}
            {...(paletteTab !== undefined ? { onBrowseCatalog: () => props.onBrowseCatalog(paletteTab) } : {})}
          />
        )}
      </Suspense>
      <Suspense fallback={null}>{overlays.notifCenter && <NotifCenter onClose={() => overlays.setNotifCenter(false)} />}</Suspense>
      <Suspense fallback={null}>
        {overlays.settingsSheet && <SettingsSheet openAt={overlays.settingsSheet.openAt} onClose={() => overlays.setSettingsSheet(null)} />}
      </Suspense>
      <Suspense fallback={null}>
        {overlays.catalogSheet && <CatalogSheet sheet={overlays.catalogSheet} onGoTo={props.onGoToWidget} onClose={() => overlays.setCatalogSheet(null)} />}
      </Suspense>
      <Suspense fallback={null}>
        {overlays.shortcuts && <ShortcutsSheet config={props.config} widget={overlays.shortcuts.widget} onClose={() => overlays.setShortcuts(null)} />}
      </Suspense>
      <Suspense fallback={null}>
        {overlays.menu && <ContextMenu x={overlays.menu.x} y={overlays.menu.y} entries={overlays.menu.entries} onClose={overlays.closeMenu} />}
      </Suspense>
      <Suspense fallback={null}>{props.crash && <CrashNotice report={props.crash} onDismiss={props.dismissCrash} />}</Suspense>
    </>
  );
}
