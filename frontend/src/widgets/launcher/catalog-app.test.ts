import { describe, expect, it } from "vitest";
import { readCatalog } from "../catalog-model";
import { catalogAppOf } from "./catalog-app";

const DOCUMENT = {
  items: [
    {
      kind: "app",
      id: "glimpsel",
      name: { es: "Glimpsel es", en: "Glimpsel" },
      description: { en: "Screenshots" },
      website: "https://glimpsel.example",
      platforms: [
        { os: "windows", arch: "x64", installerUrl: "https://dl.example/glimpsel.exe" },
        { os: "linux", arch: "x64", installerUrl: "https://dl.example/glimpsel.deb" },
      ],
    },
    { kind: "app", id: "winonly", name: "Win only", platforms: [{ os: "windows", installerUrl: "https://dl.example/w.exe" }] },
    { kind: "widget", id: "veilora", name: "Veilora", version: "1.0.0", minHostApi: "0.24.0", url: "https://x.example/v.zip", sha256: "a", sig: "s" },
  ],
};

describe("the catalog application behind a launcher tile", () => {
  const items = readCatalog(DOCUMENT, "en", "").items;

  it("gives the catalog's name, description, website and this system's installer", () => {
    expect(catalogAppOf(items, "glimpsel")).toEqual({
      name: "Glimpsel",
      description: "Screenshots",
      website: "https://glimpsel.example",
      installerUrl: "https://dl.example/glimpsel.deb",
    });
  });

  it.each([
    ["no installer for this system", "winonly"],
    ["a widget, not an application", "veilora"],
    ["an id the catalog lacks", "absent"],
  ])("answers nothing for %s", (_name, id) => {
    expect(catalogAppOf(items, id)).toBeNull();
  });
});
