import { describe, expect, it } from "vitest";
import { keyPaths } from "../../i18n/translator";
import { texts } from "./texts";

const KEYS = [
  ...["name", "placeholder", "load", "clear", "empty", "invalid", "addLater", "savedLater", "lists", "watchLater", "history"],
  ...["emptyLater", "emptyHistory", "clearAll", "clearAllConfirmLater", "clearAllConfirmHistory", "remove", "resumeAt", "pip.enter", "pip.exit"],
  ...["drop.unsupported", "drop.queued.one", "drop.queued.other", "drop.someUnsupported", "cfg.logHistory", "remote.cantPlay"],
  ...["choose", "videoFiles", "audioFiles", "loading", "cantPlay", "missing", "openFailed", "openIn", "noPlayer", "notFound", "notAFile"].map(
    (key) => `local.${key}`,
  ),
  ...["homeUnknown", "fileGone", "playerMissing", "playerFailed", "denied", "missingPart", "notProgram"].map((key) => `local.refusal.${key}`),
  ...["empty", "emptyShort", "change", "clear", "takeAudio", "dropAudio", "noAudioControl"].map((key) => `pane.${key}`),
  ...["panes", "setPanes.one", "setPanes.other", "sendToPane", "muteAll", "capped.one", "capped.other", "noLocalFiles.one", "noLocalFiles.other"].map(
    (key) => `grid.${key}`,
  ),
];

describe("the media widget's texts", () => {
  it.each(["es", "en", "pt", "fr", "de", "ja"] as const)("%s holds exactly the listed keys", (code) => {
    expect(keyPaths(texts[code]).sort()).toEqual([...KEYS].sort());
  });
});
