import { describe, expect, it } from "vitest";
import {
  addLink,
  defaultTitle,
  deleteLink,
  isValidTarget,
  kindOf,
  matchLinks,
  normalizeLinks,
  normalizeTarget,
  recordOpening,
  searchLinks,
  toggleFavorite,
  type QuickLink,
} from "./model";

const link = (id: string, extra: Partial<QuickLink> = {}): QuickLink => ({
  id,
  title: id,
  url: `https://${id}.example`,
  note: "",
  favorite: false,
  uses: 0,
  lastUsedAt: 0,
  createdAt: 0,
  updatedAt: 0,
  ...extra,
});
const ids = (links: readonly QuickLink[]) => links.map((one) => one.id);

describe("link targets", () => {
  it.each([
    ["example.com", "url", "https://example.com", "example.com", true],
    ["www.example.com/a", "url", "https://www.example.com/a", "example.com", true],
    ["http://intranet", "url", "http://intranet", "intranet", true],
    ["intranet", "url", "intranet", "", false],
    ["mailto:someone", "url", "mailto:someone", "", false],
    ["HTTPS://example.com", "url", "HTTPS://example.com", "", false],
    ["https://", "url", "https://", "", false],
    ["file:///C:/Users/x/Docs", "path", "C:/Users/x/Docs", "Docs", true],
    ["file://server/share/dir", "path", "\\\\server\\share\\dir", "dir", true],
    ["file://localhost/home/ana/My%20Files/", "path", "/home/ana/My Files/", "My Files", true],
    ["  ~/Documents ", "path", "~/Documents", "Documents", true],
    ["/", "path", "/", "/", true],
    ["C:\\Users", "path", "C:\\Users", "Users", true],
  ])("%j is a %s saved as %j titled %j", (typed, kind, normal, title, valid) => {
    expect(kindOf(typed)).toBe(kind);
    expect(normalizeTarget(typed)).toBe(normal);
    expect(isValidTarget(typed)).toBe(valid);
    if (valid) expect(defaultTitle(normal)).toBe(title);
  });

  it("adds only valid targets, newest first", () => {
    let links = addLink([], { url: "example.com" }, "a", 5);
    links = addLink(links, { url: "intranet" }, "b", 6);
    links = addLink(links, { url: "/srv/data", title: "  Data ", note: " n " }, "c", 7);
    expect(links).toEqual([
      { id: "c", title: "Data", url: "/srv/data", note: "n", favorite: false, uses: 0, lastUsedAt: 0, createdAt: 7, updatedAt: 7 },
      { id: "a", title: "example.com", url: "https://example.com", note: "", favorite: false, uses: 0, lastUsedAt: 0, createdAt: 5, updatedAt: 5 },
    ]);
  });
});

describe("stored links", () => {
  it("drops entries without a url and repairs counts, ids and dates", () => {
    const read = normalizeLinks([
      { url: "  " },
      { url: "https://a.example", uses: -2, lastUsedAt: "x", createdAt: 40 },
      { id: "k", url: "/tmp", title: "T", uses: 2.7, lastUsedAt: 9, createdAt: 1, updatedAt: 3, favorite: true },
      "junk",
    ]);
    expect(read).toEqual([
      { id: "l40-17", title: "a.example", url: "https://a.example", note: "", favorite: false, uses: 0, lastUsedAt: 0, createdAt: 40, updatedAt: 40 },
      { id: "k", title: "T", url: "/tmp", note: "", favorite: true, uses: 2, lastUsedAt: 9, createdAt: 1, updatedAt: 3 },
    ]);
    expect(normalizeLinks(null)).toEqual([]);
  });

  it("gives links that would share an id their own, so removing one keeps the other", () => {
    const read = normalizeLinks([
      { url: "https://a.example", createdAt: 5 },
      { url: "https://b.example", createdAt: 5 },
      { id: "k", url: "/one" },
      { id: "k", url: "/two" },
    ]);
    expect(read.map((entry) => entry.id)).toEqual(["l5-17", "l5-17-2", "k", "k-2"]);
    expect(deleteLink(read, "l5-17").map((entry) => entry.url)).toEqual(["https://b.example", "/one", "/two"]);
  });
});

describe("search and order", () => {
  const links = [
    link("b", { title: "Beta", uses: 1, lastUsedAt: 9, updatedAt: 3 }),
    link("a", { title: "alpha", uses: 3, lastUsedAt: 5, updatedAt: 1 }),
    link("c", { title: "Gamma", note: "docs", updatedAt: 2 }),
  ];

  it.each([
    ["recent", ["b", "c", "a"]],
    ["used", ["a", "b", "c"]],
    ["alpha", ["a", "b", "c"]],
  ] as const)("sorts by %s", (sort, expected) => expect(ids(searchLinks(links, "", sort))).toEqual(expected));

  it("puts favourites first whatever the order", () => {
    const starred = toggleFavorite(links, "b");
    expect(ids(searchLinks(starred, "", "used"))).toEqual(["b", "a", "c"]);
  });

  it("searches title, url and note, ignoring case", () => {
    expect(ids(searchLinks(links, " DOCS ", "recent"))).toEqual(["c"]);
    expect(ids(searchLinks(links, "a.example", "recent"))).toEqual(["a"]);
    expect(searchLinks(links, "zzz", "recent")).toEqual([]);
  });

  it("counts an opening", () => {
    expect(recordOpening(links, "c", 77).find((one) => one.id === "c")).toMatchObject({ uses: 1, lastUsedAt: 77 });
  });

  it("matches by id, then exact title, then a piece of it", () => {
    expect(ids(matchLinks(links, "c"))).toEqual(["c"]);
    expect(ids(matchLinks(links, "BETA"))).toEqual(["b"]);
    expect(ids(matchLinks(links, "A"))).toEqual(["b", "a", "c"]);
  });
});
