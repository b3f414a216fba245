import { describe, expect, it } from "vitest";
import type { HttpResponse } from "../../commands/web";
import { claimExchange, findDuplicate, initialName, judgeClaimAnswer, proposedTab, sourceLabel, uniqueName } from "./model";

const claim = (over: Partial<{ origin: string; urlHint: string | null }> = {}) => ({
  mode: "claim" as const,
  origin: "https://metrics.test",
  claim: "ABCDEFGHIJKLMNOP",
  urlHint: null,
  ...over,
});
const answer = (status: number, body: unknown): HttpResponse => ({
  status,
  ok: status < 400,
  statusText: "",
  body: typeof body === "string" ? body : JSON.stringify(body),
  contentType: "application/json",
  elapsedMs: 1,
});

describe("the add-feed dialog's rules", () => {
  it("labels and names a feed from its origin", () => {
    const request = { widget: "news" as const, name: "  ", source: { mode: "url" as const, url: "https://news.test:8443/rss?a=1" } };
    expect(sourceLabel(request.source)).toBe("https://news.test:8443");
    expect(initialName(request)).toBe("news.test");
    expect(initialName({ ...request, name: " Mine " })).toBe("Mine");
  });

  it.each([
    ["My feed", ["other"], "My feed"],
    [" my FEED ", ["My feed"], "my FEED (2)"],
    ["x", ["X", "x (2)", "X (3)"], "x (4)"],
    ["", [], "Feed"],
  ])("makes %j unique among %j", (name, taken, unique) => expect(uniqueName(name, taken)).toBe(unique));

  it.each([
    [
      [
        { name: "A", space: "Dev" },
        { name: "B", space: "Business" },
      ],
      "A",
      "B",
    ],
    [
      [
        { name: "A", space: "Business" },
        { name: "B", space: "Business" },
      ],
      "B",
      "B",
    ],
    [[{ name: "A", space: "Dev" }], "A", "A"],
    [[{ name: "A", space: "Dev" }], "quick", null],
    [[], null, null],
  ])("proposes a tab among %j with %s active", (tabs, active, proposed) => expect(proposedTab(tabs, active)).toBe(proposed));

  it("finds a duplicate up to query order and fragment", () => {
    const instances = [
      { name: "File", tab: "T", kind: "file", location: "https://a.test/f?b=2&a=1" },
      { name: "Blank", tab: "T", kind: "url", location: " " },
      { name: "Mine", tab: "T", kind: "url", location: "https://a.test/f?b=2&a=1" },
    ];
    expect(findDuplicate(instances, "https://a.test/f?a=1&b=2#top")?.name).toBe("Mine");
    expect(findDuplicate(instances, null)).toBeNull();
  });

  it("exchanges a claim only with an https or loopback origin that the link's hint shares", () => {
    expect(claimExchange(claim())).toEqual({
      url: "https://metrics.test/.well-known/trovane-claim",
      headers: [
        ["Content-Type", "application/json"],
        ["X-Trovane-Claim-Auth", "in-body"],
      ],
      body: '{"code":"ABCDEFGHIJKLMNOP"}',
    });
    expect(claimExchange(claim({ origin: "http://127.0.0.1:8080" }))?.url).toBe("http://127.0.0.1:8080/.well-known/trovane-claim");
    expect(claimExchange(claim({ origin: "http://metrics.test" }))).toBeNull();
    expect(claimExchange(claim({ urlHint: "https://other.test/feed.json" }))).toBeNull();
    expect(claimExchange(claim({ urlHint: "https://metrics.test/feed.json" }))).not.toBeNull();
  });

  const good = { feedUrl: "https://metrics.test/feed.json", token: " tok " };
  it.each<[string, HttpResponse, ReturnType<typeof claim>, object]>([
    ["404 is a gone claim", answer(404, ""), claim(), { error: "claimGone" }],
    ["500 is unreachable", answer(500, good), claim(), { error: "unreachable" }],
    ["not JSON", answer(200, "<html>"), claim(), { error: "badResponse" }],
    ["not an object", answer(200, [good]), claim(), { error: "badResponse" }],
    ["a newer version", answer(200, { ...good, version: 2 }), claim(), { error: "version" }],
    ["no token", answer(200, { feedUrl: good.feedUrl }), claim(), { error: "badResponse" }],
    ["a plain http feed", answer(200, { ...good, feedUrl: "http://metrics.test/f" }), claim(), { error: "badResponse" }],
    ["another origin", answer(200, { ...good, feedUrl: "https://evil.test/f" }), claim(), { error: "crossOrigin" }],
    ["not the hint", answer(200, good), claim({ urlHint: "https://metrics.test/other.json" }), { error: "hintMismatch" }],
    ["a 513-character token", answer(200, { ...good, token: "t".repeat(513) }), claim(), { error: "badResponse" }],
    ["a blank token", answer(200, { ...good, token: "  " }), claim(), { error: "badResponse" }],
    [
      "a good answer",
      answer(200, { ...good, version: 1, name: " Pasos\u202e " }),
      claim({ urlHint: "https://metrics.test/feed.json#x" }),
      { grant: { name: "Pasos", feedUrl: good.feedUrl, token: "tok" } },
    ],
  ])("%s", (_, response, source, judged) => expect(judgeClaimAnswer(response, source)).toEqual(judged));
});
