import { describe, expect, it } from "vitest";
import type { FeedItem, ParsedFeed } from "./feed-format";
import { editorValues, groupItems, maxShown, prunedReadIds, savedValues, showSources, shownItems } from "./model";
import { NEWS_CONFIG_DEFAULTS } from "./records";

const items = (n: number, over: (i: number) => Partial<FeedItem> = () => ({})): FeedItem[] =>
  Array.from({ length: n }, (_, i) => ({ id: `i${i}`, title: `T${i}`, ...over(i) }));
const feed = (list: FeedItem[]): ParsedFeed => ({ version: 1, updatedAt: "", items: list });

describe("the news panel's list", () => {
  it.each([
    [0, 8],
    [-3, 8],
    [50, 30],
    [12, 12],
  ])("maxItems %d shows %d", (max, shown) => expect(maxShown(max)).toBe(shown));

  it("shows unread items before read ones and cuts to the maximum", () => {
    const shown = shownItems(feed(items(40)), ["i0", "i2"], 0);
    expect(shown.map((item) => item.id)).toEqual(["i1", "i3", "i4", "i5", "i6", "i7", "i8", "i9"]);
    expect(shownItems(feed(items(3)), ["i0"], 0).map((item) => item.id)).toEqual(["i1", "i2", "i0"]);
  });

  it("groups runs of tags when they are at most half the items", () => {
    const tags = ["A", "A", "A", "B", "B", "C", "C", "C", "C", "C"];
    const grouped = groupItems(
      items(10, (i) => ({ tag: tags[i] })),
      () => "1h",
    );
    expect(grouped.grouped).toBe(true);
    expect(grouped.groups.map((group) => [group.tag, group.items.length, group.time])).toEqual([
      ["A", 3, "1h"],
      ["B", 2, "1h"],
      ["C", 5, "1h"],
    ]);
    expect(
      groupItems(
        items(4, (i) => ({ tag: ["A", "B", "A", "B"][i] })),
        () => "",
      ).grouped,
    ).toBe(false);
    expect(groupItems(items(4), () => "").grouped).toBe(false);
    expect(
      groupItems(
        items(2, (i) => ({ tag: "A", publishedAt: String(i) })),
        (item) => item.publishedAt!,
      ).groups[0]!.time,
    ).toBeUndefined();
  });

  it.each([
    [["a", "a"], false],
    [["a", "b"], true],
    [[undefined, undefined], true],
  ])("sources %j shown: %s", (sources, shown) => expect(showSources(items(2, (i) => ({ source: sources[i] })))).toBe(shown));

  it("drops read ids the feed no longer has", () => {
    expect(prunedReadIds(feed(items(2)), ["i0", "gone"])).toEqual(["i0"]);
    expect(prunedReadIds(feed(items(2)), ["i1"])).toBeNull();
  });
});

describe("the news editor's values", () => {
  it.each([
    ["0", 240],
    ["abc", 240],
    ["", 240],
    ["2.7", 120],
    ["3", 180],
  ])("every %j hours saves %d minutes", (everyHours, intervalMin) =>
    expect(savedValues({ ...editorValues(NEWS_CONFIG_DEFAULTS), everyHours }).intervalMin).toBe(intervalMin),
  );

  it("shows intervals in whole hours and empty numbers for 0", () => {
    expect(editorValues({ ...NEWS_CONFIG_DEFAULTS, intervalMin: 90, staleHours: 0 })).toMatchObject({ everyHours: "2", staleHours: "", maxItems: "" });
    expect(savedValues({ ...editorValues(NEWS_CONFIG_DEFAULTS), maxItems: "x", staleHours: "" })).toMatchObject({ maxItems: 0, staleHours: 0 });
  });
});

describe("the job hand-off", () => {
  it.each([
    [
      { title: " Dev ", summary: " Remote. ", url: " https://jobs.test/1 " },
      { jd: "Dev\n\nRemote.", url: "https://jobs.test/1" },
    ],
    [{ title: "Dev", summary: "  ", url: "" }, { jd: "Dev" }],
  ])("sends %j as %j", async (item, input) => {
    const { jobInput } = await import("./job-handoff");
    expect(jobInput(item)).toEqual(input);
  });
});
