import { describe, expect, it } from "vitest";
import { readCatalog } from "../../widgets/catalog-model";
import { recommendationCandidates } from "./model";
import { recommendableWidgets } from "./sources";

const widget = (id: string, extra: Record<string, unknown> = {}) => ({
  kind: "widget",
  id,
  name: { es: `${id} es`, en: `${id} en` },
  version: "1.0.0",
  minHostApi: "0.24.0",
  url: `https://x.example/${id}.zip`,
  sha256: "a",
  sig: "s",
  ...extra,
});

describe("the recommendations' catalog", () => {
  it("keeps the widgets of a catalog document, in its language, and leaves out phone-only ones and applications", () => {
    const document = {
      items: [
        widget("budget", { tags: ["Finance"], description: { en: "Money in, money out" } }),
        widget("phone-only", { tags: ["finance"], platforms: ["mobile"] }),
        { kind: "app", id: "companion", name: "Companion", tags: ["finance"], platforms: [{ os: "linux", installerUrl: "https://x.example/c" }] },
        widget("desk", { tags: ["finance"], platforms: ["desktop", "mobile"] }),
      ],
    };
    const widgets = recommendableWidgets(readCatalog(document, "en", "").items);
    expect(widgets[0]).toEqual({ id: "budget", name: "budget en", description: "Money in, money out", tags: ["finance"] });
    expect(recommendationCandidates(widgets, null, ["finance"]).map((item) => item.id)).toEqual(["budget", "desk"]);
  });
});
