import { describe, expect, it } from "vitest";
import { fetchNotices, filterNotices, noticeId, type NoticePackage } from "./notices";

const pkg = (n: string, l: string): NoticePackage => ({ e: "npm", n, v: "1.0.0", l, t: -1 });

describe("licence notices", () => {
  const packages = [pkg("react", "MIT"), pkg("dual", "MIT OR Apache-2.0"), pkg("summit", "ISC"), pkg("glib", "LGPL-2.1+")];

  it.each([
    ["mit", ["react", "dual", "summit"]],
    ["  LGPL ", ["glib"]],
    ["", ["react", "dual", "summit", "glib"]],
  ])("the query %j keeps %j", (query, names) => {
    expect(filterNotices(packages, query).map((p) => p.n)).toEqual(names);
  });

  it("names a row by ecosystem, name and version", () => {
    expect(noticeId({ ...pkg("libssl3", "Apache-2.0"), e: "deb", v: "3.0.19" })).toBe("deb:libssl3@3.0.19");
  });

  it("takes a missing or malformed document as a failure", async () => {
    const answer = (status: number, body: unknown) => (() => Promise.resolve(new Response(JSON.stringify(body), { status }))) as unknown as typeof fetch;
    await expect(fetchNotices(answer(404, {}))).rejects.toThrow("404");
    await expect(fetchNotices(answer(200, { packages: [] }))).rejects.toThrow("not a notices document");
    const doc = { generatedBy: "x", fingerprint: "f", counts: { total: 0 }, texts: [], packages: [] };
    await expect(fetchNotices(answer(200, doc))).resolves.toEqual(doc);
  });
});
