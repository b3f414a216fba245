import { readXml, type XmlObject, type XmlValue } from "./xml-tree";

// A news source's text as one parsed feed: RSS (2.0 and 1.0), Atom, or the
// system's own JSON news format, recognised from the text itself.

export interface FeedItem {
  id: string;
  title: string;
  summary?: string;
  url?: string;
  source?: string;
  publishedAt?: string;
  tag?: string;
}

export interface ParsedFeed {
  version: number;
  title?: string;
  link?: string;
  updatedAt: string;
  items: FeedItem[];
}

export type FeedErrorCode =
  "notObject" | "missingUpdatedAt" | "missingItems" | "itemNotObject" | "itemNoTitle" | "invalidJson" | "xmlUnparseable" | "xmlEmpty" | "notRssOrAtom";

export type FeedResult = { feed: ParsedFeed } | { error: { code: FeedErrorCode; index?: number } };

export const MAX_FEED_ITEMS = 2000;
const BOM = "\uFEFF";

function isObject(value: unknown): value is XmlObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function list(value: XmlValue | undefined): XmlValue[] {
  if (value === undefined) return [];
  return Array.isArray(value) ? value : [value];
}

export function textOf(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number") return String(value);
  if (isObject(value)) {
    const inner = value["#text"];
    if (typeof inner === "string") return inner.trim();
    if (typeof inner === "number") return String(inner);
  }
  return "";
}

// An Atom text construct: an xhtml one (a div) reads as the div's text on one line.
function atomTextOf(value: unknown): string {
  if (isObject(value) && value["@_type"] === "xhtml") return plainText(textOf(value)).replace(/\n/g, " ");
  return textOf(value);
}

function addressOf(value: unknown): string | undefined {
  const text = textOf(value);
  return /^https?:\/\//i.test(text) ? text : undefined;
}

function linkOf(value: XmlValue | undefined): string | undefined {
  const links = list(value).filter((link) => !(isObject(link) && textOf(link["@_rel"]) === "self"));
  const chosen = links.find((link) => isObject(link) && textOf(link["@_rel"]) === "alternate") ?? links[0];
  if (chosen === undefined) return undefined;
  if (isObject(chosen) && Object.keys(chosen).some((key) => key.startsWith("@_"))) return addressOf(chosen["@_href"]) ?? addressOf(chosen);
  return addressOf(chosen);
}

export function dateOf(text: string): string {
  if (text === "") return "";
  const when = new Date(text);
  return Number.isNaN(when.getTime()) ? "" : when.toISOString();
}

// HTML to plain text, paragraphs on single line breaks.
export function plainText(html: string): string {
  return html
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<\/(?:p|div|li|tr|h[1-6]|section|article)\s*>/gi, "\n")
    .replace(/<[^>]*>/g, " ")
    .replace(/&nbsp;/gi, " ")
    .replace(/&lt;/gi, "<")
    .replace(/&gt;/gi, ">")
    .replace(/&quot;/gi, '"')
    .replace(/&#39;/gi, "'")
    .replace(/&amp;/gi, "&")
    .replace(/[^\S\n]+/g, " ")
    .replace(/[ \t]*\n[ \t]*/g, "\n")
    .replace(/\n{2,}/g, "\n")
    .trim();
}

export function hostOf(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./, "");
  } catch {
    return address;
  }
}

function fallbackId(element: unknown): string {
  const json = JSON.stringify(element) ?? "";
  let hash = 0;
  for (let index = 0; index < json.length; index++) hash = (Math.imul(hash, 31) + json.charCodeAt(index)) | 0;
  return "rss-" + String(hash >>> 0);
}

function optional<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

function summaryOf(first: unknown, second: unknown): string | undefined {
  const text = plainText(textOf(first) || textOf(second));
  return text === "" ? undefined : text;
}

function newest(items: FeedItem[]): string {
  return items.reduce((best, item) => ((item.publishedAt ?? "") > best ? (item.publishedAt ?? "") : best), "");
}

function readRss(channel: XmlObject, secondHolder: XmlObject | undefined): ParsedFeed {
  let elements = list(channel.item);
  if (elements.length === 0 && secondHolder) elements = list(secondHolder.item);
  const items: FeedItem[] = [];
  for (const element of elements) {
    if (!isObject(element)) continue;
    const title = textOf(element.title);
    const url = linkOf(element.link) ?? addressOf(element.guid);
    const headline = title || url;
    if (!headline) continue;
    items.push(
      optional({
        id: textOf(element.guid) || url || title || fallbackId(element),
        title: headline,
        summary: summaryOf(element["content:encoded"], element.description),
        url,
        source: textOf(element["dc:creator"]) || (url ? hostOf(url) : undefined),
        publishedAt: dateOf(textOf(element.pubDate) || textOf(element["dc:date"])),
        tag: textOf(list(element.category)[0]) || undefined,
      }),
    );
  }
  const updated = dateOf(textOf(channel.lastBuildDate) || textOf(channel.pubDate) || textOf(channel["dc:date"]));
  return optional({ version: 1, title: textOf(channel.title), link: linkOf(channel.link), updatedAt: updated || newest(items), items });
}

function readAtom(feed: XmlObject): ParsedFeed {
  const items: FeedItem[] = [];
  for (const entry of list(feed.entry)) {
    if (!isObject(entry)) continue;
    const title = atomTextOf(entry.title);
    const url = linkOf(entry.link);
    const headline = title || url;
    if (!headline) continue;
    const author = list(entry.author)[0];
    const category = list(entry.category)[0];
    const term = isObject(category) ? textOf(category["@_term"]) : "";
    items.push(
      optional({
        id: textOf(entry.id) || url || title || fallbackId(entry),
        title: headline,
        summary: summaryOf(entry.summary, entry.content),
        url,
        source: (isObject(author) && author.name !== undefined ? textOf(author.name) : textOf(author)) || (url ? hostOf(url) : undefined),
        publishedAt: dateOf(textOf(entry.published) || textOf(entry.updated)),
        tag: term || textOf(category) || undefined,
      }),
    );
  }
  return optional({ version: 1, title: atomTextOf(feed.title), link: linkOf(feed.link), updatedAt: dateOf(textOf(feed.updated)) || newest(items), items });
}

function readXmlFeed(text: string): FeedResult {
  let tree: XmlObject;
  try {
    tree = readXml(text);
  } catch {
    return { error: { code: "xmlUnparseable" } };
  }
  if (Object.keys(tree).length === 0) return { error: { code: "xmlEmpty" } };
  const rss = tree.rss;
  if (isObject(rss) && isObject(rss.channel)) return { feed: readRss(rss.channel, undefined) };
  if (isObject(tree.channel)) return { feed: readRss(tree.channel, tree) };
  // RSS 1.0: the channel and its items sit side by side under rdf:RDF.
  const rdf = tree["rdf:RDF"];
  if (isObject(rdf) && isObject(rdf.channel)) return { feed: readRss(rdf.channel, rdf) };
  if (isObject(tree.feed)) return { feed: readAtom(tree.feed) };
  return { error: { code: "notRssOrAtom" } };
}

function nonBlank(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

function readJsonFeed(text: string): FeedResult {
  let document: unknown;
  try {
    document = JSON.parse(text);
  } catch {
    return { error: { code: "invalidJson" } };
  }
  if (typeof document !== "object" || document === null || Array.isArray(document)) return { error: { code: "notObject" } };
  const record = document as Record<string, unknown>;
  if (!nonBlank(record.updatedAt)) return { error: { code: "missingUpdatedAt" } };
  if (!Array.isArray(record.items)) return { error: { code: "missingItems" } };
  const items: FeedItem[] = [];
  for (const [index, element] of record.items.entries()) {
    if (typeof element !== "object" || element === null || Array.isArray(element)) return { error: { code: "itemNotObject", index } };
    const item = element as Record<string, unknown>;
    if (!nonBlank(item.title)) return { error: { code: "itemNoTitle", index } };
    const field = (key: string) => (nonBlank(item[key]) ? (item[key] as string) : undefined);
    const trimmedUrl = typeof item.url === "string" ? item.url.trim() : "";
    const url = /^https?:\/\//i.test(trimmedUrl) ? trimmedUrl : undefined;
    items.push(
      optional({
        id: field("id") ?? url ?? item.title,
        title: item.title,
        summary: field("summary"),
        url,
        source: field("source") ?? (url ? hostOf(url) : undefined),
        publishedAt: field("publishedAt"),
        tag: field("tag"),
      }),
    );
  }
  const link = typeof record.link === "string" && /^https?:\/\//i.test(record.link.trim()) ? record.link.trim() : undefined;
  return {
    feed: optional({
      version: typeof record.version === "number" ? record.version : 1,
      title: nonBlank(record.title) ? record.title : undefined,
      link,
      updatedAt: record.updatedAt,
      items,
    }),
  };
}

// The first 2,000 items, ids made unique with "#2", "#3", ….
function uniqueIds(items: FeedItem[]): FeedItem[] {
  const kept = items.slice(0, MAX_FEED_ITEMS);
  const taken = new Set<string>();
  const lastNumber = new Map<string, number>();
  return kept.map((item) => {
    if (!taken.has(item.id)) {
      taken.add(item.id);
      return item;
    }
    let number = lastNumber.get(item.id) ?? 1;
    let id: string;
    do {
      number++;
      id = `${item.id}#${number}`;
    } while (taken.has(id));
    lastNumber.set(item.id, number);
    taken.add(id);
    return { ...item, id };
  });
}

export function parseNewsFeed(text: string): FeedResult {
  // A byte-order mark is no part of the document, in XML or in JSON.
  const body = text.startsWith(BOM) ? text.slice(1) : text;
  const result = body.trimStart().startsWith("<") ? readXmlFeed(body) : readJsonFeed(body);
  if ("feed" in result) result.feed.items = uniqueIds(result.feed.items);
  return result;
}
