// The licence notices document written at build time (tools/notices.mjs)
// and the viewer's rules over it.

export interface NoticePackage {
  e: string;
  n: string;
  v: string;
  l: string;
  r?: string;
  t: number;
  src?: boolean;
  s?: string;
}

export interface NoticesDocument {
  generatedBy: string;
  fingerprint: string;
  counts: { total: number; [ecosystem: string]: number };
  texts: string[];
  packages: NoticePackage[];
}

export const NOTICES_PAGE = 200;

export function filterNotices(packages: readonly NoticePackage[], query: string): NoticePackage[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return [...packages];
  return packages.filter((p) => p.n.toLowerCase().includes(needle) || p.l.toLowerCase().includes(needle));
}

export function noticeId(p: NoticePackage): string {
  return `${p.e}:${p.n}@${p.v}`;
}

function isDocument(value: unknown): value is NoticesDocument {
  const doc = value as NoticesDocument | null;
  return typeof doc === "object" && doc !== null && Array.isArray(doc.packages) && Array.isArray(doc.texts) && typeof doc.counts?.total === "number";
}

// One relative request per opening; anything but a successful answer with
// a document is a failure.
export async function fetchNotices(fetcher: typeof fetch = fetch): Promise<NoticesDocument> {
  const response = await fetcher("notices.json");
  if (!response.ok) throw new Error(`notices.json: ${response.status}`);
  const value: unknown = await response.json();
  if (!isDocument(value)) throw new Error("notices.json: not a notices document");
  return value;
}
