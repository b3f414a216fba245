import { describe, expect, it } from "vitest";
import { readRefusal } from "./refusal";

describe("a refusal the back end answers as a code", () => {
  it.each([
    ["needs-compositor", { code: "needs-compositor", values: {} }],
    ["player-missing (name=VLC media player)", { code: "player-missing", values: { name: "VLC media player" } }],
    // Free text goes last and keeps its commas, equals signs and brackets.
    [
      "player-failed (name=VLC, errno=8, error=Exec format error (os error 8))",
      { code: "player-failed", values: { name: "VLC", errno: "8", error: "Exec format error (os error 8)" } },
    ],
    ["file-gone (path=/films/a, b=c (1).mp4)", { code: "file-gone", values: { path: "/films/a", b: "c (1).mp4" } }],
    ["file-gone (path=/films/one, two (1).mp4)", { code: "file-gone", values: { path: "/films/one, two (1).mp4" } }],
    // Texts that are no codes.
    ["«VLC» no está instalado", null],
    ["la superposición necesita un compositor: esta pantalla no muestra ventanas transparentes", null],
    ["file-gone (a path)", null],
    ["", null],
  ])("reads %j", (text, read) => {
    expect(readRefusal(text)).toEqual(read);
  });
});
