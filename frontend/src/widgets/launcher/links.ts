import { launchApp } from "../../commands/desktop";
import { askUser } from "../../host/dialog";
import { currentTranslator } from "../../i18n";
import { launcherStore } from "./config";
import { appRefOf, isAppTile, tileByName } from "./model";

// The "launcher/open" link: the first tile of that id, name or short label,
// enabled or not; a tool tile starts nothing.
export const launcherLinks = {
  async open(app: string, ask: (name: string) => Promise<boolean>): Promise<void> {
    const tile = tileByName(await launcherStore().load(), app);
    if (!tile || !isAppTile(tile)) return;
    await ask(tile.name);
    await launchApp(appRefOf(tile));
  },
};

export const linkQuestions = {
  launch: (name: string): Promise<boolean> => askUser(currentTranslator().t("launcher.openAsk", { name }), "Trovane"),
  keepAwake: (): Promise<boolean> => askUser(currentTranslator().t("launcher.awakeAsk"), "Trovane"),
};
