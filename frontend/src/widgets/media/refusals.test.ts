import { beforeAll, describe, expect, it } from "vitest";
import { createTranslator, register } from "../../i18n";
import { playerRefusalText } from "./refusals";
import { texts } from "./texts";

beforeAll(() => register("media", texts));

describe("a player's refusal, worded in the interface language", () => {
  it.each([
    ["en", "player-missing (name=VLC media player)", "“VLC media player” isn't installed"],
    ["es", "player-missing (name=VLC)", "«VLC» no está instalado"],
    ["fr", "player-missing (name=VLC)", "« VLC » n'est pas installé"],
    ["en", "file-gone (path=/films/one, two.mkv)", "The file isn't there any more: /films/one, two.mkv"],
    ["es", "file-gone (path=/films/trip.mkv)", "el archivo ya no está: /films/trip.mkv"],
    ["de", "file-gone (path=/films/trip.mkv)", "Die Datei ist nicht mehr da: /films/trip.mkv"],
    ["en", "player-failed (name=mpv, errno=8, error=Exec format error (os error 8))", "Couldn't start “mpv”: it isn't a program this system can run"],
    ["pt", "player-failed (name=mpv, errno=13, error=Permission denied (os error 13))", "Não foi possível iniciar «mpv»: permissão negada"],
    [
      "ja",
      "player-failed (name=mpv, errno=2, error=No such file or directory (os error 2))",
      "「mpv」を起動できませんでした: プログラムか、その起動に必要なものが見つかりません",
    ],
    ["es", "player-failed (name=mpv, errno=13, error=Permission denied (os error 13))", "no se pudo abrir con «mpv»: permiso denegado"],
    // A start failure it has no words for keeps the system's text.
    [
      "fr",
      "player-failed (name=mpv, errno=12, error=Cannot allocate memory (os error 12))",
      "Impossible de lancer « mpv » : Cannot allocate memory (os error 12)",
    ],
    ["en", "home-unknown", "Couldn't find your home folder (~)."],
    // A text it does not know is shown as it came.
    ["en", "no se pudo algo nuevo", "no se pudo algo nuevo"],
    ["en", "needs-compositor", "needs-compositor"],
  ] as const)("in %s word %j", (code, error, shown) => {
    expect(playerRefusalText(error, createTranslator(code, false).t)).toBe(shown);
  });
});
