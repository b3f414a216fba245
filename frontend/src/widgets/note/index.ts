import { listen } from "../../host/events";
import { PROFILE_CHANGED } from "../../profiles";
import { folderTexts } from "../folder-texts";
import type { WidgetFolder } from "../folder";
import type { MenuContext, MenuEntry } from "../types";
import NotePanel from "./NotePanel";
import { normaliseStickies, readNotes } from "./model";
import { restoreStickies, stick, stickiesAvailable, unstick } from "./stickies";
import { noteData, noteStickies } from "./store";

function menuActions(context: MenuContext): MenuEntry[] {
  if (!stickiesAvailable()) return [];
  const data = readNotes(noteData().get());
  const active = data.tabs.find((tab) => tab.id === data.active) ?? data.tabs[0];
  if (!active) return [];
  const stuck = normaliseStickies(noteStickies().get()).open[active.id] !== undefined;
  return [
    {
      key: "stick",
      label: context.t(stuck ? "note.unstick" : "note.stick"),
      onSelect: () => void (stuck ? unstick(active.id) : stick(active.id)),
    },
  ];
}

export const widget: WidgetFolder = {
  id: "note",
  Body: NotePanel,
  loadTexts: (code) => folderTexts(code, "note"),
  loadActions: () => import("./actions").then((unit) => unit.agentActions),
  module: {
    menuActions,
    // Once per active profile: at start and after each switch (which
    // destroyed the other profile's sticky windows).
    init: () => {
      void restoreStickies();
      const stop = listen(PROFILE_CHANGED, () => void restoreStickies());
      return () => void stop.then((unlisten) => unlisten()).catch(() => undefined);
    },
  },
};
