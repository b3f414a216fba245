import { describe, expect, it } from "vitest";
import { newsInstances, watchSignature } from "./watch-service";

describe("news watch service", () => {
  it("signs the targets so that any change restarts the watch", () => {
    expect(watchSignature([])).toBe("off");
    const one = { instance: "a", kind: "url" as const, location: "https://a.example/f", token: "t", intervalMin: 60 };
    expect(watchSignature([one])).toBe("on|a\u0000url\u0000https://a.example/f\u0000t\u000060");
    expect(watchSignature([one, { ...one, instance: "b", token: "" }])).toBe(
      "on|a\u0000url\u0000https://a.example/f\u0000t\u000060b\u0000url\u0000https://a.example/f\u0000\u000060",
    );
    expect(watchSignature([{ ...one, token: "u" }])).not.toBe(watchSignature([one]));
  });

  it("collects the news instances of every tab in order", () => {
    const layout = {
      userTabs: [{ name: "Mine", space: "s" }],
      tabDashboards: { dashboards: [{ type: "news", name: "N1" }, "legacy-metrics", { type: "metrics", name: "M" }], Mine: [{ type: "news", name: "N2" }] },
    };
    expect(newsInstances(layout)).toEqual(["N1", "N2"]);
  });
});
